"""The editor end to end: the real `qxhost serve` on a copy of an example scene, the page in
headless Chromium (chromium-driver, python3-selenium), and `qxhost render` of what the editor
saved compared pixel for pixel with the editor's own preview.

QXHOST names the qxhost program, QX_EXAMPLES the example scenes; QX_WEB_DIR, when set, is passed
as --web (else qxhost finds the page beside itself, as installed). With QX_EDITOR_SCREENSHOT set,
the test also writes a screenshot of the editor showing the example scene to that file (that is
how docs/editor.png is made).
"""

import base64
import io
import json
import os
import re
import shutil
import signal
import subprocess
import time
import urllib.request
from pathlib import Path

import pytest
from PIL import Image
from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

QXHOST = os.environ.get("QXHOST", "qxhost")
EXAMPLES = Path(os.environ.get("QX_EXAMPLES", Path(__file__).parents[2] / "examples"))
WEB_DIR = os.environ.get("QX_WEB_DIR")
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
WAIT = 45  # seconds for any one thing the page should do: a loaded machine is slow, not broken


class Server:
    """`qxhost serve SCENE --port 0` in a folder of its own; the address from its one line."""

    def __init__(self, folder, scene):
        self.folder = folder
        self.proc = subprocess.Popen(
            [QXHOST, "serve", scene, "--port", "0"] + (["--web", WEB_DIR] if WEB_DIR else []),
            cwd=folder,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        line = self.proc.stdout.readline()
        m = re.fullmatch(r"qxhost: editor at (http://127\.0\.0\.1:\d+/#token=[0-9a-f]{32})\n", line)
        if not m:
            self.proc.kill()
            _, err = self.proc.communicate(timeout=10)
            pytest.fail(f"qxhost serve printed {line!r}, stderr {err!r}")
        self.url = m.group(1)

    def render_header(self, text, width, height, header):
        """A header of the server's answer to a sphere render of the text."""
        base, token = self.url.split("/#token=")
        body = json.dumps(
            {"text": text, "projection": "sphere", "width": width, "height": height}
        ).encode()
        request = urllib.request.Request(
            base + "/api/render",
            data=body,
            headers={"X-Qx-Token": token, "Content-Type": "application/json"},
        )
        with urllib.request.urlopen(request, timeout=WAIT) as answer:
            return answer.headers[header]

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        try:
            assert self.proc.wait(timeout=10) == 0
        finally:
            if self.proc.poll() is None:
                self.proc.kill()


@pytest.fixture(scope="module")
def server(tmp_path_factory):
    folder = tmp_path_factory.mktemp("scenes")
    shutil.copy(EXAMPLES / "biomes.json", folder / "biomes.json")
    s = Server(folder, "biomes.json")
    yield s
    s.stop()


@pytest.fixture(scope="module")
def browser():
    for path in (CHROMIUM, CHROMEDRIVER):
        assert os.access(path, os.X_OK), f"{path} is missing: scripts/setup.sh installs it"
    options = Options()
    options.binary_location = CHROMIUM
    for arg in (
        "--headless=new",
        "--window-size=1600,1000",
        # WebGL for the globe without a GPU: Chromium's software renderer.
        "--use-angle=swiftshader",
        "--enable-unsafe-swiftshader",
    ):
        options.add_argument(arg)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    yield driver
    driver.quit()


@pytest.fixture(autouse=True)
def no_failed_requests(browser):
    """No request of the page fails, but for renders the server drops as superseded (409)."""
    browser.get_log("browser")
    yield
    failed = [
        e["message"]
        for e in browser.get_log("browser")
        if "Failed to load resource" in e["message"] and "status of 409" not in e["message"]
    ]
    assert failed == []


def open_editor(browser, server):
    """The editor's page, loaded unless it is loaded already (the tests share one page, and each
    can also run alone)."""
    if browser.current_url != server.url:
        browser.get(server.url)
    wait(browser, "the editor", lambda: browser.find_elements(By.ID, "new-scene"))
    browser.execute_script(TRACK_CALLS)


# Keeps the page's API calls that have not been answered yet (path and start), for PAGE_STATE.
TRACK_CALLS = """
if (!window.__pending) {
  window.__pending = new Map();
  let id = 0;
  const f = window.fetch;
  window.fetch = (u, o) => {
    const k = ++id;
    window.__pending.set(k, [String(u), performance.now()]);
    const p = f(u, o);
    p.finally(() => window.__pending.delete(k)).catch(() => {});
    return p;
  };
}
"""


# What the page shows when a wait fails: its messages, its last previews and the calls still
# unanswered, so that a failure on a loaded machine says whether an answer never came, came as an
# error, or was not what the edit should have made.
PAGE_STATE = """
const text = (q) => [...document.querySelectorAll(q)].map((e) => e.textContent).join(" | ");
const previews = Object.values((window.__qx && window.__qx.preview) || {}).map((p) => {
  let nodes = null;
  try { nodes = JSON.parse(p.text).nodes; } catch (e) {}
  return { projection: p.projection, stage: p.stage, seq: p.seq, nodes };
});
const now = performance.now();
const pending = [...((window.__pending && window.__pending.values()) || [])].map(
  ([u, t]) => `${u} for ${Math.round(now - t)} ms`);
return { message: text("#message"), errors: text(".preview .error, .qx-node-error"), previews,
         pending };
"""


def page_state(driver):
    try:
        return json.dumps(driver.execute_script(PAGE_STATE))[:4000]
    except Exception as e:  # the page itself may be what failed
        return f"unreadable ({e})"


def wait(driver, what, condition, timeout=WAIT):
    try:
        return WebDriverWait(driver, timeout, poll_frequency=0.05).until(lambda d: condition())
    except TimeoutException:
        logs = [e["message"] for e in driver.get_log("browser")]
        pytest.fail(f"timed out waiting for {what}; the page: {page_state(driver)}; browser log: {logs}")


def preview(driver, projection="sphere"):
    """The page's last render of the projection: stage, seq, size, text and PNG (base64)."""
    return driver.execute_script(
        "return (window.__qx && window.__qx.preview[arguments[0]]) || null", projection
    )


def fine_preview(driver, after_seq=0, scene=lambda s: True, what="a fine preview"):
    """Waits for a fine render newer than after_seq whose scene satisfies `scene`; returns it."""

    def ready():
        p = preview(driver)
        if p and p["stage"] == "fine" and p["seq"] > after_seq and scene(json.loads(p["text"])):
            return p
        return None

    return wait(driver, what, ready)


def png_image(data):
    img = Image.open(io.BytesIO(data))
    img.load()
    return img


def node(driver, node_id):
    return driver.find_element(By.CSS_SELECTOR, f'.react-flow__node[data-id="{node_id}"]')


def node_ids(driver):
    # In one script, so that no element goes stale between finding and reading it. Frames and
    # comments are canvas nodes of other types.
    return driver.execute_script(
        "return [...document.querySelectorAll('.react-flow__node-qx')].map(e => e.dataset.id)"
    )


def edge_ids(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('.react-flow__edge')].map(e => e.dataset.id).sort()"
    )


def open_scene(driver, path):
    """Opens the file with "Open…" and waits for its nodes on the canvas, all in view."""
    ids = sorted(json.loads(Path(path).read_text())["nodes"])
    driver.find_element(By.ID, "open-file").send_keys(str(path))
    wait(driver, f"{Path(path).name} opened", lambda: sorted(node_ids(driver)) == ids)
    fit_all(driver)


def fit_all(driver):
    """Zooms to fit and waits until every node stands still in view."""
    time.sleep(0.1)  # the page's own fit after opening comes 50 ms later
    driver.find_element(By.CSS_SELECTOR, ".react-flow__controls-fitview").click()
    last = [None]

    def settled():
        now = driver.execute_script(
            "return [...document.querySelectorAll('.react-flow__node')]"
            ".map(e => { const r = e.getBoundingClientRect(); return [r.x, r.y, r.width]; })"
        )
        same = now == last[0]
        last[0] = now
        return same and all(in_view(driver, node(driver, i)) for i in node_ids(driver))

    wait(driver, "every node in view", settled)


def thumbnails(driver):
    """The page's thumbnails: requests sent, the nodes of the last answer, the PNGs shown."""
    return driver.execute_script("return (window.__qx && window.__qx.thumbnails) || null")


def all_thumbnails(driver, ids, what="every node's thumbnail"):
    def ready():
        t = thumbnails(driver)
        return t if t and set(t["shown"]) == set(ids) and all(t["shown"].values()) else None

    return wait(driver, what, ready)


# Counts the page's API calls by path, from the moment it is installed.
COUNT_CALLS = """
if (!window.__calls) {
  window.__calls = [];
  const f = window.fetch;
  window.fetch = (u, o) => (window.__calls.push(String(u)), f(u, o));
}
return window.__calls.length;
"""


def calls(driver, path):
    return driver.execute_script(
        "return (window.__calls || []).filter(u => u.endsWith(arguments[0])).length", path
    )


def without_editor(text):
    scene = json.loads(text)
    scene.pop("editor", None)
    return scene


def css(driver, selector):
    return driver.find_elements(By.CSS_SELECTOR, selector)


def select_also(driver, node_id):
    """Adds the node to the selection (Ctrl+click on its title)."""
    wait(driver, f"{node_id} shown", lambda: is_shown(driver, node(driver, node_id)))
    head = node(driver, node_id).find_element(By.CSS_SELECTOR, ".qx-node-head")
    ActionChains(driver).key_down(Keys.CONTROL).click(head).key_up(Keys.CONTROL).perform()


def inside_canvas(driver, element):
    return driver.execute_script(
        "const c = document.querySelector('.canvas').getBoundingClientRect();"
        "const r = arguments[0].getBoundingClientRect();"
        "return r.width > 0 && r.left >= c.left && r.top >= c.top && r.right <= c.right"
        " && r.bottom <= c.bottom",
        element,
    )


def is_shown(driver, element):
    """React Flow keeps a node hidden until it has measured it, which a loaded machine does a
    second or more after the node is added or opened."""
    return driver.execute_script(
        "return getComputedStyle(arguments[0]).visibility === 'visible'", element
    )


def in_view(driver, element):
    return inside_canvas(driver, element) and is_shown(driver, element)


def wait_still(driver, element, in_canvas=True):
    """Waits until the element is shown and has stopped moving (the canvas settles after a fit or
    a measurement, a panel as its pictures load): a click computed on a moving element lands on
    its neighbour."""
    rect = "const r = arguments[0].getBoundingClientRect(); return [r.x, r.y, r.width, r.height]"
    last = [None]

    def still():
        now = driver.execute_script(rect, element)
        same = now == last[0]
        last[0] = now
        return same and (in_view if in_canvas else is_shown)(driver, element)

    for _ in range(3):
        wait(driver, "the element to stand still", still)
        time.sleep(0.05)


def click_when_still(driver, element):
    wait_still(driver, element)
    element.click()


def select_node(driver, node_id):
    wait(driver, f"{node_id} shown", lambda: is_shown(driver, node(driver, node_id)))
    node(driver, node_id).find_element(By.CSS_SELECTOR, ".qx-node-head").click()
    wait(
        driver,
        f"the panel of {node_id}",
        lambda: driver.find_elements(By.CSS_SELECTOR, f'.node-panel[data-node="{node_id}"]'),
    )


def set_field(driver, name, value):
    """Types the value over the field's text and commits it with Enter, once the field holds
    exactly what was typed (a slow page can still be drawing the field when the keys come)."""
    field = driver.find_element(By.CSS_SELECTOR, f'input[name="{name}"]')

    def typed():
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(str(value))
        return field.get_attribute("value") == str(value)

    wait(driver, f"{value} typed into {name}", typed)
    field.send_keys(Keys.ENTER)


def add_from_palette(driver, search, name):
    box = driver.find_element(By.CSS_SELECTOR, ".palette .search")
    box.send_keys(Keys.CONTROL, "a")
    box.send_keys(search)
    driver.find_element(By.CSS_SELECTOR, f'.palette-item[data-type="{name}"]').click()


def render_file(folder, scene, width, height, projection="sphere"):
    out = folder / f"{scene}.render.png"
    subprocess.run(
        [
            QXHOST,
            "render",
            scene,
            "-o",
            out.name,
            "--size",
            f"{width}x{height}",
            "--projection",
            projection,
            "-q",
        ],
        cwd=folder,
        check=True,
        capture_output=True,
    )
    return png_image(out.read_bytes())


def assert_same_pixels(a, b):
    assert (a.mode, a.size) == (b.mode, b.size)
    assert a.tobytes() == b.tobytes()


def test_example_scene_shows_its_graph_and_planet(server, browser):
    scene = json.loads((server.folder / "biomes.json").read_text())
    browser.get(server.url)
    wait(
        browser,
        "every node of the scene",
        lambda: sorted(node_ids(browser)) == sorted(scene["nodes"]),
    )
    output = node(browser, scene["output"])
    assert (
        "output" in output.find_element(By.CSS_SELECTOR, ".qx-node").get_attribute("class").split()
    )
    # Every connection of the scene is drawn.
    links = sum(
        1
        for n in scene["nodes"].values()
        for v in n.get("params", {}).values()
        if isinstance(v, dict)
    )
    wait(
        browser,
        f"{links} connections",
        lambda: len(browser.find_elements(By.CSS_SELECTOR, ".react-flow__edge")) == links,
    )

    # Sockets and wires by type: a position (a vector) feeds the lattice; Multi Blend takes colours.
    kinds = lambda e: e.get_attribute("class").split()
    assert "qx-t-vec" in kinds(browser.find_element(By.CSS_SELECTOR, '[data-id="p->jag:Position"]'))
    blend = node(browser, "biomes")
    assert "qx-t-color" in kinds(blend.find_element(By.CSS_SELECTOR, '[data-param="Color 1"]'))
    assert "qx-t-double" in kinds(blend.find_element(By.CSS_SELECTOR, '[data-param="Smoothness"]'))

    p = fine_preview(browser)
    assert (p["width"], p["height"]) == (512, 256)
    shown = png_image(base64.b64decode(p["png"]))
    # The page's text is the example with the editor's positions added: it renders the same.
    assert {k: v for k, v in json.loads(p["text"]).items() if k != "editor"} == scene
    assert_same_pixels(shown, render_file(server.folder, "biomes.json", 512, 256))
    img = browser.find_element(By.ID, "preview-image")
    wait(
        browser,
        "the map drawn",
        lambda: browser.execute_script("return arguments[0].naturalWidth", img) == 512,
    )

    browser.find_element(By.CSS_SELECTOR, '.preview .tabs button[data-tab="globe"]').click()
    canvas = wait(
        browser, "the globe", lambda: browser.find_elements(By.CSS_SELECTOR, ".globe canvas")
    )[0]

    def globe_colours():
        url = browser.execute_script("return arguments[0].toDataURL('image/png')", canvas)
        g = png_image(base64.b64decode(url.split(",", 1)[1])).convert("RGB")
        return len(set(g.resize((64, 32)).getdata()))

    # The textured globe shows the planet's many colours, not just the background and a grey ball.
    wait(browser, "the planet on the globe", lambda: globe_colours() > 20)

    shot = os.environ.get("QX_EDITOR_SCREENSHOT")
    if shot:
        all_thumbnails(browser, scene["nodes"])
        make_frame(browser, ["p", "uv", "jag", "continent"], "positions and cells")
        make_comment(browser, "weights of the biomes, one curve each")
        select_node(browser, "ocean_weight")
        browser.execute_script(
            "document.querySelector('.curve-editor').scrollIntoView({block: 'center'})"
        )
        time.sleep(0.5)
        browser.save_screenshot(shot)

    # The plane, rendered when its tab is shown, as `qxhost render --projection plane` has it.
    browser.find_element(By.CSS_SELECTOR, '.preview .tabs button[data-tab="plane"]').click()
    plane = wait(
        browser,
        "the plane",
        lambda: (q := preview(browser, "plane")) and q["stage"] == "fine" and q,
    )
    assert_same_pixels(
        png_image(base64.b64decode(plane["png"])),
        render_file(server.folder, "biomes.json", plane["width"], plane["height"], "plane"),
    )
    browser.find_element(By.CSS_SELECTOR, '.preview .tabs button[data-tab="map"]').click()


def test_a_loader_error_shows_beside_its_node(server, browser):
    open_editor(browser, server)
    bad = {
        "format": 1,
        "nodes": {
            "p": {"type": "Sample position"},
            "hex": {
                "type": "Hexagonal lattice 3D(1)",
                "params": {"Position": {"node": "p"}, "Subdivision": 2.5},
            },
        },
        "output": "hex",
    }
    path = server.folder / "bad-input.json"
    path.write_text(json.dumps(bad))
    browser.find_element(By.ID, "open-file").send_keys(str(path))
    wait(browser, "the scene opened", lambda: sorted(node_ids(browser)) == ["hex", "p"])
    # textContent, not .text: the canvas keeps a node hidden until it has measured it, and
    # WebDriver's .text of a hidden element is empty.
    message = wait(
        browser,
        "the error on the node",
        lambda: node(browser, "hex").find_elements(By.CSS_SELECTOR, ".qx-node-error"),
    )[0].get_attribute("textContent")
    assert "Subdivision" in message and "2.5" in message
    # The message and the toolbar name the file opened, not the one the server was started with.
    assert message.startswith("bad-input.json: "), message
    assert browser.find_element(By.ID, "file-name").text.startswith("bad-input.json")
    assert not node(browser, "p").find_elements(By.CSS_SELECTOR, ".qx-node-error")
    # Mending the value in the node's panel clears the error.
    select_node(browser, "hex")
    set_field(browser, "param-Subdivision", 3)
    wait(
        browser,
        "the error gone",
        lambda: not browser.find_elements(By.CSS_SELECTOR, ".qx-node-error"),
    )

    # The Delete key removes the chosen node and its connections.
    select_node(browser, "p")
    ActionChains(browser).send_keys(Keys.DELETE).perform()
    wait(browser, "the node deleted", lambda: node_ids(browser) == ["hex"])
    last = fine_preview(
        browser, scene=lambda s: list(s["nodes"]) == ["hex"], what="the render without p"
    )
    assert json.loads(last["text"])["nodes"]["hex"]["params"] == {"Subdivision": 3}


def test_a_double_output_shows_its_range_and_the_value_under_the_cursor(server, browser):
    open_editor(browser, server)
    browser.find_element(By.ID, "open-file").send_keys(str(EXAMPLES / "heights.json"))
    scene = json.loads((EXAMPLES / "heights.json").read_text())
    p = fine_preview(
        browser, scene=lambda s: s["nodes"].keys() == scene["nodes"].keys(), what="the heights"
    )
    # The range is the server's, as it answers the same request itself.
    header = server.render_header(p["text"], p["width"], p["height"], "X-Qx-Range")
    lo, hi = (float(x) for x in header.split(","))
    assert p["range"] == [lo, hi] and lo < hi
    shown = wait(
        browser, "the range", lambda: browser.find_elements(By.CSS_SELECTOR, ".preview-info .range")
    )[0]
    assert [float(x) for x in shown.text.removeprefix("range ").split(" … ")] == [lo, hi]
    # The file the editor opened renders as its preview shows it.
    shutil.copy(EXAMPLES / "heights.json", server.folder / "heights.json")
    assert_same_pixels(
        png_image(base64.b64decode(p["png"])), render_file(server.folder, "heights.json", 512, 256)
    )

    ActionChains(browser).move_to_element_with_offset(
        browser.find_element(By.ID, "preview-image"), 10, 5
    ).perform()
    probe = wait(
        browser,
        "the value under the cursor",
        lambda: browser.find_element(By.CSS_SELECTOR, ".preview-info .probe").text,
    )
    assert re.fullmatch(r"pixel \(\d+, \d+\): double [-0-9.e+]+ at \(.*\)", probe), probe


def test_build_a_scene_save_it_and_render_the_same_pixels(server, browser):
    open_editor(browser, server)
    browser.find_element(By.ID, "new-scene").click()
    wait(browser, "an empty canvas", lambda: node_ids(browser) == [])

    # The lattice samples where its Position says: a new one reads (0, 0, 0) everywhere until the
    # sample position is connected.
    add_from_palette(browser, "Sample", "Sample position")
    add_from_palette(browser, "Hexagonal lattice", "Hexagonal lattice 3D (1)")
    add_from_palette(browser, "Vector to color", "Vector to color")
    everything = ["sample1", "hexagonal1", "vector1"]
    wait(browser, "three nodes", lambda: node_ids(browser) == everything)
    # Undo and redo from the keyboard, with the canvas focused.
    browser.find_element(By.CSS_SELECTOR, ".react-flow__pane").click()
    body = browser.find_element(By.TAG_NAME, "body")
    body.send_keys(Keys.CONTROL, "z")
    wait(browser, "the last node undone", lambda: node_ids(browser) == everything[:2])
    body.send_keys(Keys.CONTROL, "y")
    wait(browser, "the last node redone", lambda: node_ids(browser) == everything)
    fit_all(browser)

    # Connect outputs to parameters by clicking the two sockets.
    edges = lambda: browser.execute_script(
        "return [...document.querySelectorAll('.react-flow__edge')].map(e => e.dataset.id).sort()"
    )
    links = [("sample1", "hexagonal1", "Position"), ("hexagonal1", "vector1", "In")]
    for source, target, param in links:
        out = node(browser, source).find_element(By.CSS_SELECTOR, ".react-flow__handle.source")
        click_when_still(browser, out)
        socket = f'.react-flow__handle[data-param="{param}"]'
        click_when_still(browser, node(browser, target).find_element(By.CSS_SELECTOR, socket))
    both = sorted(f"{s}->{t}:{p}" for s, t, p in links)
    wait(browser, "the connections", lambda: edges() == both)
    # A connection is removed like a node, and undo brings it back.
    browser.find_element(By.CSS_SELECTOR, '.react-flow__edge[data-id^="sample1->"]').click()
    ActionChains(browser).send_keys(Keys.DELETE).perform()
    wait(
        browser,
        "the connection removed",
        lambda: edges() == [e for e in both if "sample1" not in e],
    )
    ActionChains(browser).key_down(Keys.CONTROL).send_keys("z").key_up(Keys.CONTROL).perform()
    wait(browser, "the connection back", lambda: edges() == both)

    select_node(browser, "vector1")
    browser.find_element(By.ID, "set-output").click()
    wait(
        browser,
        "the output badge",
        lambda: node(browser, "vector1").find_elements(By.CSS_SELECTOR, ".qx-output-badge"),
    )
    first = fine_preview(
        browser, scene=lambda s: s["output"] == "vector1", what="the render of the new output"
    )
    assert json.loads(first["text"])["nodes"]["vector1"]["params"] == {"In": {"node": "hexagonal1"}}

    select_node(browser, "hexagonal1")
    set_field(browser, "param-Subdivision", 3)
    second = fine_preview(
        browser,
        first["seq"],
        lambda s: s["nodes"]["hexagonal1"].get("params", {}).get("Subdivision") == 3,
        "the render of Subdivision 3",
    )
    assert second["png"] != first["png"]

    select_node(browser, "vector1")
    editor = browser.find_element(By.CSS_SELECTOR, '.gradient-editor[data-gradient="X color"]')
    stop = editor.find_element(By.CSS_SELECTOR, '.stop[data-stop="1"]')
    wait_still(browser, stop, in_canvas=False)
    stop.click()
    wait(browser, "the second stop chosen", lambda: "selected" in stop.get_attribute("class"))
    set_field(browser, "X color.g", 0.25)
    third = fine_preview(
        browser,
        second["seq"],
        lambda s: s["nodes"]["vector1"].get("gradients", {}).get("X color")
        == [[0, 0, 0, 0], [1, 1, 0.25, 1]],
        "the render of the new stop",
    )
    assert third["png"] != second["png"]

    # Dragging a node moves it; the position goes into the scene's "editor" object (below).
    before = node(browser, "sample1").location["y"]
    head = node(browser, "sample1").find_element(By.CSS_SELECTOR, ".qx-node-head")
    drag = ActionChains(browser).click_and_hold(head)
    for _ in range(6):
        drag.move_by_offset(0, 15)
    drag.release().perform()
    wait(browser, "the node moved", lambda: node(browser, "sample1").location["y"] > before + 50)

    # Ctrl+S asks for a name: a new scene has no file yet.
    browser.find_element(By.TAG_NAME, "body").send_keys(Keys.CONTROL, "s")
    name = wait(browser, "the file name field", lambda: browser.find_elements(By.ID, "save-name"))[
        0
    ]
    name.send_keys(Keys.CONTROL, "a")
    name.send_keys("made.json", Keys.ENTER)
    saved = server.folder / "made.json"
    wait(
        browser, "the saved message", lambda: "saved" in browser.find_element(By.ID, "message").text
    )
    # The file is the scene rendered, with the editor's places added.
    assert without_editor(saved.read_text()) == json.loads(third["text"])
    assert json.loads(saved.read_text())["editor"]["positions"].keys() == set(everything)
    assert json.loads(saved.read_text())["editor"]["positions"]["sample1"][1] > 0

    shown = png_image(base64.b64decode(third["png"]))
    assert shown.size == (512, 256)
    assert_same_pixels(shown, render_file(server.folder, "made.json", 512, 256))

    # Saved once under its name, the scene saves there again without asking.
    select_node(browser, "hexagonal1")
    set_field(browser, "param-Subdivision", 4)
    fourth = fine_preview(
        browser,
        third["seq"],
        lambda s: s["nodes"]["hexagonal1"]["params"].get("Subdivision") == 4,
        "the render of Subdivision 4",
    )
    browser.find_element(By.TAG_NAME, "body").send_keys(Keys.CONTROL, "s")
    wait(
        browser,
        "the file saved again",
        lambda: without_editor(saved.read_text()) == json.loads(fourth["text"]),
    )
    assert not browser.find_elements(By.ID, "save-name")


def test_curve_points_are_added_dragged_and_removed(server, browser):
    # On the scene the test above built: the lattice's curve W1, two points by default.
    select_node(browser, "hexagonal1")
    svg = browser.find_element(By.CSS_SELECTOR, '.curve-editor[data-curve="W1"] svg')

    def w1(after):
        return fine_preview(
            browser,
            after["seq"],
            lambda s: "W1" in s["nodes"]["hexagonal1"].get("curves", {}),
            "a new W1",
        )

    def points(p):
        return json.loads(p["text"])["nodes"]["hexagonal1"]["curves"]["W1"]

    start = preview(browser)
    wait_still(browser, svg, in_canvas=False)
    ActionChains(browser).double_click(svg).perform()
    added = w1(start)
    assert len(points(added)) == 3
    middle = points(added)[1]
    assert 0 < middle[0] < points(added)[2][0]

    dot = browser.find_elements(By.CSS_SELECTOR, '.curve-editor[data-curve="W1"] .curve-point')[1]
    wait_still(browser, dot, in_canvas=False)
    drag = ActionChains(browser).click_and_hold(dot)
    for _ in range(4):
        drag.move_by_offset(0, -8)
    drag.release().perform()
    dragged = fine_preview(
        browser,
        added["seq"],
        lambda s: s["nodes"]["hexagonal1"]["curves"]["W1"][1][1] > middle[1],
        "the point dragged up",
    )
    # A vertical drag keeps x, but for the rounding of the pointer to whole pixels.
    assert points(dragged)[1][0] == pytest.approx(middle[0], abs=0.01)

    dot = browser.find_elements(By.CSS_SELECTOR, '.curve-editor[data-curve="W1"] .curve-point')[1]
    wait_still(browser, dot, in_canvas=False)
    ActionChains(browser).context_click(dot).perform()
    removed = fine_preview(
        browser,
        dragged["seq"],
        lambda s: len(s["nodes"]["hexagonal1"]["curves"]["W1"]) == 2,
        "the point removed",
    )
    assert points(removed) == [points(added)[0], points(added)[2]]


def test_every_node_shows_a_thumbnail_that_follows_edits(server, browser):
    open_editor(browser, server)
    path = server.folder / "biomes.json"
    scene = json.loads(path.read_text())
    open_scene(browser, path)
    shown = all_thumbnails(browser, scene["nodes"])
    # A thumbnail is the node's own output as qxhost render writes it: the output's is the map.
    assert_same_pixels(
        png_image(base64.b64decode(shown["shown"][scene["output"]])),
        render_file(server.folder, "biomes.json", 96, 48),
    )
    # An edit asks, in one request, for the edited node and those that read it, and no other.
    readers = {"continent"}
    for _ in scene["nodes"]:
        readers |= {
            n
            for n, d in scene["nodes"].items()
            if any(
                isinstance(v, dict) and v.get("node") in readers
                for v in d.get("params", {}).values()
            )
        }
    old = shown["shown"]["continent"]
    sent = shown["requests"]
    select_node(browser, "continent")
    set_field(browser, "param-Subdivision", 5)
    changed = wait(
        browser,
        "the thumbnails of the edit",
        lambda: (t := thumbnails(browser)) and t["shown"]["continent"] != old and t,
    )
    assert changed["requests"] == sent + 1
    assert set(changed["nodes"]) == readers and len(readers) < len(scene["nodes"])

    # A click on a thumbnail shows that node in the large preview; the scene's output stays.
    browser.find_element(By.CSS_SELECTOR, '.react-flow__node[data-id="jag"] .qx-thumb').click()
    viewed = fine_preview(browser, scene=lambda s: s["output"] == "jag", what="the node viewed")
    assert browser.find_element(By.ID, "output-node").get_attribute("value") == scene["output"]
    assert "jag" in browser.find_element(By.ID, "preview-viewing").text
    browser.find_element(By.ID, "view-output").click()
    fine_preview(
        browser, viewed["seq"], lambda s: s["output"] == scene["output"], "the output again"
    )

    # The toggle hides them.
    browser.find_element(By.ID, "toggle-thumbnails").click()
    wait(browser, "no thumbnails", lambda: not browser.find_elements(By.CSS_SELECTOR, ".qx-thumb"))
    browser.find_element(By.ID, "toggle-thumbnails").click()
    wait(
        browser, "thumbnails again", lambda: browser.find_elements(By.CSS_SELECTOR, ".qx-thumb img")
    )


def test_moving_nodes_renders_nothing(server, browser):
    open_editor(browser, server)
    browser.execute_script(COUNT_CALLS)
    path = server.folder / "biomes.json"
    open_scene(browser, path)
    # Once the page is quiet (its renders and thumbnails in), a move sends nothing, in a time many
    # times the page's pause before a request.
    count = [None]

    def quiet():
        now = browser.execute_script("return window.__calls.length")
        same = now == count[0]
        count[0] = now
        time.sleep(0.2)
        return same

    wait(browser, "the page quiet", quiet)
    paths = ["/api/render", "/api/thumbnails", "/api/validate"]
    before = [calls(browser, p) for p in paths]
    place = node(browser, "uv").location
    head = node(browser, "uv").find_element(By.CSS_SELECTOR, ".qx-node-head")
    drag = ActionChains(browser).click_and_hold(head)
    for _ in range(4):
        drag.move_by_offset(20, 10)
    drag.release().perform()
    wait(browser, "the node moved", lambda: node(browser, "uv").location["x"] > place["x"] + 40)
    time.sleep(0.3)
    assert [calls(browser, p) for p in paths] == before


def test_search_ranks_and_enter_adds_the_best_match(server, browser):
    open_editor(browser, server)
    open_scene(browser, server.folder / "biomes.json")
    box = browser.find_element(By.CSS_SELECTOR, ".palette .search")
    for query, name in [("noise", "Fractal noise"), ("mix", "Mix"), ("curve", "Curve3")]:
        before = set(node_ids(browser))
        box.send_keys(Keys.CONTROL, "a")
        box.send_keys(query, Keys.ENTER)
        added = wait(browser, f"a node for {query!r}", lambda: set(node_ids(browser)) - before)
        new = node(browser, added.pop())
        shown = new.find_element(By.CSS_SELECTOR, ".qx-node-type").get_attribute("textContent")
        assert shown == name, query

    # With the pointer over the canvas, / (which selects the search box's text), a query and Enter
    # add the match under the pointer.
    browser.find_element(By.ID, "new-scene").click()
    wait(browser, "an empty canvas", lambda: node_ids(browser) == [])
    pane = browser.find_element(By.CSS_SELECTOR, ".react-flow__pane")
    w, h = browser.execute_script(
        "const r = arguments[0].getBoundingClientRect(); return [r.width, r.height]", pane
    )
    ActionChains(browser).move_to_element_with_offset(pane, -w / 2 + 150, h / 2 - 120).perform()
    at = browser.execute_script(
        "const r = arguments[0].getBoundingClientRect(); return [r.left + 150, r.bottom - 120]",
        pane,
    )
    before = set(node_ids(browser))
    ActionChains(browser).send_keys("/").perform()
    ActionChains(browser).send_keys("length", Keys.ENTER).perform()
    added = wait(browser, "a node at the pointer", lambda: set(node_ids(browser)) - before)
    box = browser.execute_script(
        "const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]",
        node(browser, added.pop()),
    )
    assert box[0] <= at[0] <= box[2] and box[1] <= at[1] <= box[3], (box, at)


def test_a_new_node_lands_in_view_when_the_view_is_full(server, browser):
    open_editor(browser, server)
    open_scene(browser, server.folder / "biomes.json")
    for _ in range(5):
        browser.find_element(By.CSS_SELECTOR, ".react-flow__controls-zoomin").click()
    for search, name in [("Mix", "Mix"), ("Sample", "Sample position"), ("Mix", "Mix")]:
        before = set(node_ids(browser))
        add_from_palette(browser, search, name)
        added = wait(browser, f"the {name} added", lambda: set(node_ids(browser)) - before)
        new = node(browser, added.pop())
        wait(browser, f"the {name} in view", lambda: inside_canvas(browser, new))


def test_zoom_to_the_selection_and_to_fit(server, browser):
    open_editor(browser, server)
    open_scene(browser, server.folder / "biomes.json")
    select_node(browser, "biomes")
    width = lambda: browser.execute_script(
        "return arguments[0].getBoundingClientRect().width", node(browser, "biomes")
    )
    before = width()
    browser.find_element(By.ID, "zoom-selection").click()
    wait(browser, "zoomed to the node", lambda: width() > 1.5 * before)
    browser.find_element(By.ID, "zoom-fit").click()
    wait(
        browser,
        "everything in view",
        lambda: all(inside_canvas(browser, node(browser, i)) for i in node_ids(browser)),
    )


def test_copy_paste_duplicate_and_rename_keep_the_connections(server, browser):
    open_editor(browser, server)
    open_scene(browser, server.folder / "biomes.json")
    select_node(browser, "p")
    select_also(browser, "jag")
    body = browser.find_element(By.TAG_NAME, "body")
    body.send_keys(Keys.CONTROL, "c")
    body.send_keys(Keys.CONTROL, "v")
    wait(browser, "the pasted nodes", lambda: {"p1", "jag1"} <= set(node_ids(browser)))
    # p -> jag is inside the selection and kept; uv -> jag came from outside. (A connection is
    # drawn once both its nodes are measured.)
    pasted = lambda: [e for e in edge_ids(browser) if e.split("->")[1].startswith("jag1")]
    wait(browser, "the pasted connection", lambda: pasted() == ["p1->jag1:Position"])
    # The pasted nodes are the selection now: duplicating them copies them again.
    body.send_keys(Keys.CONTROL, "d")
    wait(browser, "the duplicates", lambda: "p2->jag2:Position" in edge_ids(browser))
    body.send_keys(Keys.CONTROL, "z")
    wait(browser, "the duplicates undone", lambda: "p2" not in node_ids(browser))

    # Renaming a node moves its connections with it.
    select_node(browser, "jag1")
    field = browser.find_element(By.ID, "node-id")
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys("jagged", Keys.ENTER)
    wait(browser, "the node renamed", lambda: "p1->jagged:Position" in edge_ids(browser))
    assert "jag1" not in node_ids(browser)

    # The keys are listed in the help overlay.
    browser.find_element(By.CSS_SELECTOR, ".react-flow__pane").click()
    ActionChains(browser).send_keys("?").perform()
    overlay = wait(browser, "the help", lambda: browser.find_elements(By.ID, "help-overlay"))[0]
    assert "Ctrl+C" in overlay.text and "Shift+F" in overlay.text
    ActionChains(browser).send_keys(Keys.ESCAPE).perform()
    wait(browser, "the help closed", lambda: not browser.find_elements(By.ID, "help-overlay"))


def make_frame(driver, ids, title):
    """Frames the nodes (selected, then Group) and writes the frame's title."""
    select_node(driver, ids[0])
    for i in ids[1:]:
        select_also(driver, i)
    frames = len(css(driver, ".qx-frame"))
    driver.find_element(By.ID, "add-group").click()
    title_box = wait(driver, "the frame", lambda: css(driver, ".qx-frame-title")[frames:])[0]
    ActionChains(driver).double_click(title_box).perform()
    field = wait(driver, "the title field", lambda: css(driver, "input.qx-frame-title"))[0]
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(title, Keys.ENTER)
    titles = lambda: [e.text for e in css(driver, ".qx-frame-title")]
    wait(driver, "the title written", lambda: title in titles())


def make_comment(driver, text):
    """Adds a comment (in the middle of the view) and writes it."""
    notes = len(css(driver, ".qx-note"))
    driver.find_element(By.ID, "add-comment").click()
    note = wait(driver, "the comment", lambda: css(driver, ".qx-note-text")[notes:])[0]
    ActionChains(driver).double_click(note).perform()
    area = wait(driver, "the comment field", lambda: css(driver, "textarea.qx-note-text"))[0]
    area.send_keys(Keys.CONTROL, "a")
    area.send_keys(text)
    driver.find_element(By.CSS_SELECTOR, ".react-flow__pane").click()
    wait(driver, "the comment written", lambda: text in [e.text for e in css(driver, ".qx-note")])


def test_frames_and_comments_survive_save_and_reload(server, browser):
    open_editor(browser, server)
    open_scene(browser, server.folder / "biomes.json")
    make_frame(browser, ["p", "jag"], "position")
    make_comment(browser, "lattice cells")
    last = fine_preview(browser)

    browser.find_element(By.ID, "save-as").click()
    name = wait(browser, "the file name field", lambda: css(browser, "#save-name"))[0]
    name.send_keys(Keys.CONTROL, "a")
    name.send_keys("framed.json", Keys.ENTER)
    saved = server.folder / "framed.json"
    wait(browser, "the file saved", saved.exists)
    editor = json.loads(saved.read_text())["editor"]
    assert editor["groups"] == [{"title": "position", "nodes": ["p", "jag"]}]
    assert [c["text"] for c in editor["comments"]] == ["lattice cells"]
    # qxhost render ignores them: the file renders as the preview shows it.
    assert_same_pixels(
        png_image(base64.b64decode(last["png"])),
        render_file(server.folder, "framed.json", 512, 256),
    )

    browser.find_element(By.ID, "new-scene").click()
    wait(browser, "an empty canvas", lambda: node_ids(browser) == [])
    assert not css(browser, ".qx-frame")
    open_scene(browser, saved)
    wait(
        browser,
        "the frame back",
        lambda: [e.text for e in css(browser, ".qx-frame-title")] == ["position"],
    )
    assert "lattice cells" in css(browser, ".qx-note")[0].text


def test_a_plane_scene_opens_on_the_plane(server, browser):
    open_editor(browser, server)
    shutil.copy(EXAMPLES / "hex_plane.json", server.folder / "hex_plane.json")
    open_scene(browser, server.folder / "hex_plane.json")
    plane = wait(
        browser,
        "the plane preview",
        lambda: (q := preview(browser, "plane"))
        and q["stage"] == "fine"
        and "centre" in json.loads(q["text"])["nodes"]
        and q,
    )
    active = browser.find_element(By.CSS_SELECTOR, ".preview .tabs button.active")
    assert active.get_attribute("data-tab") == "plane"
    assert_same_pixels(
        png_image(base64.b64decode(plane["png"])),
        render_file(server.folder, "hex_plane.json", plane["width"], plane["height"], "plane"),
    )
    # The thumbnails are on the plane too, in the extent's aspect (16 by 8).
    scene = json.loads((server.folder / "hex_plane.json").read_text())
    shown = all_thumbnails(browser, scene["nodes"])["shown"]
    assert_same_pixels(
        png_image(base64.b64decode(shown[scene["output"]])),
        render_file(server.folder, "hex_plane.json", 64, 32, "plane"),
    )


def test_relief_shows_the_planet_mesh(server, browser):
    open_editor(browser, server)
    browser.execute_script(COUNT_CALLS)
    shutil.copy(EXAMPLES / "heights.json", server.folder / "heights.json")
    scene = json.loads((server.folder / "heights.json").read_text())
    open_scene(browser, server.folder / "heights.json")
    browser.find_element(By.CSS_SELECTOR, '.preview .tabs button[data-tab="globe"]').click()
    assert calls(browser, "/api/mesh") == 0  # the textured sphere until relief is asked for
    browser.find_element(By.ID, "relief").click()

    def relief(scale):
        def loaded():
            r = browser.execute_script("return (window.__qx && window.__qx.relief) || null")
            if r and r["heightScale"] == scale and without_editor(r["text"]) == scene:
                return r
            return None

        return wait(browser, f"the relief mesh at height scale {scale}", loaded)

    # The icosphere of subdivision 96, read by three.js's glTF loader.
    assert relief(50)["vertices"] == 10 * 96 * 96 + 2
    field = browser.find_element(By.ID, "relief-scale")
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys("10")
    relief(10)
    # Moving a node changes no height: no mesh is made again.
    before = calls(browser, "/api/mesh")
    place = node(browser, "swirl").location
    head = node(browser, "swirl").find_element(By.CSS_SELECTOR, ".qx-node-head")
    drag = ActionChains(browser).click_and_hold(head)
    for _ in range(3):
        drag.move_by_offset(20, 10)
    drag.release().perform()
    wait(browser, "the node moved", lambda: node(browser, "swirl").location["x"] > place["x"] + 30)
    time.sleep(0.3)
    assert calls(browser, "/api/mesh") == before
    browser.find_element(By.ID, "relief").click()
    browser.find_element(By.CSS_SELECTOR, '.preview .tabs button[data-tab="map"]').click()
