"""The Python package against qxhost: scene.eval equals `qxhost eval` bit for bit for every
example scene and output type; errors carry qxhost's messages; scenes pickle as their text."""

import concurrent.futures
import json
import os
import pickle
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import qxfunctions
from qxhost_support import EXAMPLES, SCENES, assert_same_bits, qxhost, qxhost_eval

COMPONENTS = {"int": 1, "double": 1, "vec2": 2, "vec3": 3, "vec4": 4, "quat": 4, "color": 3,
              "colora": 4}


def random_points(n=2000, seed=15):
    """Points at the scales the examples use: a unit cube, a plane of thousands, a planet."""
    rng = np.random.default_rng(seed)
    scale = np.repeat([1.0, 1000.0, 6400.0], (n + 2) // 3)[:n, None]
    return rng.uniform(-1.0, 1.0, (n, 3)) * scale


def test_examples_cover_every_node_type():
    used = set()
    for scene in SCENES:
        used |= {n["type"] for n in json.loads(scene.read_text())["nodes"].values()}
    for node in qxfunctions.catalog():
        assert {node["name"], node["factoryName"]} & used, node["name"]


@pytest.mark.parametrize("scene", SCENES, ids=[s.stem for s in SCENES])
def test_eval_equals_qxhost_eval(scene):
    points = random_points()
    loaded = qxfunctions.Scene.from_file(scene)
    for type_, k in COMPONENTS.items():
        got = loaded.eval(points, type=type_)
        assert got.dtype == np.float64
        assert got.shape == ((len(points),) if k == 1 else (len(points), k)), type_
        assert_same_bits(got, qxhost_eval(scene, points, type_))


@pytest.mark.parametrize("scene", ["continents", "hex_biomes", "hex_planet"])
def test_both_evaluators_give_the_same_bits(scene):
    loaded = qxfunctions.Scene.from_file(EXAMPLES / f"{scene}.json")
    points = random_points(700)
    for type_ in COMPONENTS:
        assert_same_bits(loaded.eval(points, type_, evaluator="per-sample"),
                         loaded.eval(points, type_, evaluator="batched"))
    assert_same_bits(loaded.render(64, 32, evaluator="per-sample"), loaded.render(64, 32))
    with pytest.raises(ValueError, match="evaluator"):
        loaded.eval(points, "double", evaluator="fast")
    with pytest.raises(qxfunctions.Error, match="--evaluator"):
        loaded.render(64, 32, evaluator="fast")


def test_eval_takes_any_layout_and_no_points():
    scene = qxfunctions.Scene.from_file(EXAMPLES / "hex_planet.json")
    points = random_points(300)
    want = scene.eval(points)
    assert_same_bits(scene.eval(np.asfortranarray(points)), want)
    assert_same_bits(scene.eval(points.astype(np.float32).astype(np.float64)),
                     scene.eval(points.astype(np.float32)))
    assert scene.eval(np.zeros((0, 3)), type="double").shape == (0,)


def test_threads_evaluate_one_scene_at_once():
    scene = qxfunctions.Scene.from_file(EXAMPLES / "biomes.json")
    batches = [random_points(3000, seed) for seed in range(8)]
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda p: scene.eval(p, "color"), batches))
    for points, got in zip(batches, results):
        assert_same_bits(got, scene.eval(points, "color"))


def test_from_json_text_and_dict_equal_from_file():
    path = EXAMPLES / "node_multi_blend.json"
    points = random_points(500)
    want = qxfunctions.Scene.from_file(path).eval(points, "colora")
    text = path.read_text()
    for scene in (qxfunctions.Scene.from_json(text), qxfunctions.Scene.from_json(json.loads(text))):
        assert_same_bits(scene.eval(points, "colora"), want)


def test_pickles_as_its_text():
    scene = qxfunctions.Scene.from_file(EXAMPLES / "leapfrog.json")
    data = pickle.dumps(scene)
    assert scene.text.encode() in data
    copy = pickle.loads(data)
    assert copy.text == scene.text and copy.name == scene.name
    points = random_points(500)
    assert_same_bits(copy.eval(points, "vec4"), scene.eval(points, "vec4"))


def move_chain(length):
    """Transform position nodes each reading the one before moved and unmoved: 2^length - 1
    evaluations per sample."""
    nodes = {"t0": {"type": "Sample position"}}
    for k in range(1, length + 1):
        prev = {"node": f"t{k - 1}"}
        nodes[f"t{k}"] = {"type": "Transform position",
                          "params": {"Input": prev, "Rotation": prev}}
    return {"format": 1, "nodes": nodes, "output": f"t{length}"}


def test_cost_bounds_as_qxhost_has_them(tmp_path):
    path = tmp_path / "chain.json"
    path.write_text(json.dumps(move_chain(24)))
    run = qxhost("eval", str(path), "--type", "vec3", "--at", "0,0,0")
    assert run.returncode == 2 and "more than the 10000000 allowed (--max-cost)" in run.stderr
    with pytest.raises(qxfunctions.Error) as err:
        qxfunctions.Scene.from_file(path)
    assert str(err.value) == run.stderr.removeprefix("qxhost: ").rstrip("\n")
    with pytest.warns(RuntimeWarning, match="a sample costs about 1.7e.07 node evaluations"):
        raised = qxfunctions.Scene.from_file(path, max_cost=1e9)
    assert len(raised.warnings) == 1
    # A copy keeps its bounds: a worker loads what the caller loaded.
    copy = pickle.loads(pickle.dumps(raised))
    assert copy.warnings == raised.warnings
    # A connected loop count runs max_loop steps: as many as the scene's own value.
    lf = {"format": 1, "output": "f", "nodes": {"p": {"type": "Sample position"},
          "f": {"type": "Leapfrog fractal", "params": {"Iterations": {"node": "p"}}}}}
    at = np.array([[1e9, 0.5, 0.25]])
    clamped = qxfunctions.Scene.from_json(lf, max_loop=3).eval(at, "double")
    lf["nodes"]["f"]["params"]["Iterations"] = 3
    assert_same_bits(clamped, qxfunctions.Scene.from_json(lf).eval(at, "double"))


BAD_SCENES = {
    "syntax": "{",
    "unknown type": '{"format": 1, "nodes": {"a": {"type": "Nope"}}, "output": "a"}',
    "no output": '{"format": 1, "nodes": {"a": {"type": "Sample position"}}}',
    "bad parameter": '{"format": 1, "nodes": {"a": {"type": "Twister", '
                     '"params": {"Inner radius": "x"}}}, "output": "a"}',
}


@pytest.mark.parametrize("text", BAD_SCENES.values(), ids=BAD_SCENES.keys())
def test_scene_errors_carry_qxhost_messages(text, tmp_path):
    path = tmp_path / "bad.json"
    path.write_text(text)
    run = qxhost("eval", str(path), "--type", "vec3", "--at", "0,0,0")
    assert run.returncode == 2 and run.stderr.startswith("qxhost: ")
    with pytest.raises(qxfunctions.Error) as err:
        qxfunctions.Scene.from_file(path)
    assert str(err.value) == run.stderr.removeprefix("qxhost: ").rstrip("\n")
    with pytest.raises(qxfunctions.Error) as err:
        qxfunctions.Scene.from_json(text, name=str(path))
    assert str(err.value) == run.stderr.removeprefix("qxhost: ").rstrip("\n")


def test_missing_file_and_bad_arguments():
    run = qxhost("eval", "/nonexistent/scene.json", "--type", "vec3", "--at", "0,0,0")
    with pytest.raises(qxfunctions.Error) as err:
        qxfunctions.Scene.from_file("/nonexistent/scene.json")
    assert str(err.value) == run.stderr.removeprefix("qxhost: ").rstrip("\n")
    scene = qxfunctions.Scene.from_file(EXAMPLES / "compass.json")
    with pytest.raises(qxfunctions.Error, match='unknown output type "string"'):
        scene.eval(random_points(3), type="string")
    with pytest.raises(ValueError, match=r"\(N, 3\) array"):
        scene.eval(np.zeros((4, 2)))
    # Points too many to copy (a view of one point repeated): MemoryError, not a TypeError.
    for dtype in (np.float64, np.float32):
        with pytest.raises(MemoryError):
            scene.eval(np.broadcast_to(np.zeros(3, dtype), (10**13, 3)))


def test_catalog_is_qxhost_info_json():
    run = qxhost("info", "--json")
    assert run.returncode == 0, run.stderr
    want = json.loads(run.stdout)
    assert qxfunctions.catalog() == want["nodes"]
    got = json.loads(qxfunctions.catalog_json())
    assert got["module"]["path"] == qxfunctions.module_path()
    assert Path(got["module"]["path"]).resolve() == Path(want["module"]["path"]).resolve()
    twister = next(n for n in qxfunctions.catalog() if n["name"] == "Twister")
    assert twister["summary"] and all(p["text"] for p in twister["params"])


def test_imports_from_the_build_tree_and_finds_its_module():
    """Without QX_PLUGIN the package finds the module built beside the host library."""
    env = {k: v for k, v in os.environ.items() if k != "QX_PLUGIN"}
    code = "import qxfunctions; print(qxfunctions.module_path())"
    run = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert Path(run.stdout.strip()).resolve() == Path(os.environ["QX_PLUGIN"]).resolve()


def test_a_missing_module_is_named_with_the_way_to_mend_it():
    """QX_PLUGIN naming nothing: the error says so in words for Python users, not C++ calls."""
    env = dict(os.environ, QX_PLUGIN="/nonexistent/3_0_qxfunctions.so")
    code = ("import qxfunctions\n"
            "try:\n"
            "    qxfunctions.module_path()\n"
            "except qxfunctions.Error as e:\n"
            "    print(e)\n")
    run = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout == ("/nonexistent/3_0_qxfunctions.so: no such file (the module QX_PLUGIN "
                          "names; set QX_PLUGIN to the module's path)\n")


def run_python(code, timeout=60):
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=timeout)


# A child that sends itself SIGINT (Ctrl-C) 0.2 s into a call of several seconds, on two threads
# of work, and prints how long after the signal the call raised, and what.
CTRL_C = """
import os, signal, threading, time
import numpy as np
import qxfunctions
examples = os.environ["QX_EXAMPLES_DIR"]
scene = qxfunctions.Scene.from_file(os.path.join(examples, "biomes.json"))
# The escape-time fractal: the batched evaluator takes biomes' 6 million points in a quarter of a
# second, which the signal would miss.
slow = qxfunctions.Scene.from_file(os.path.join(examples, "leapfrog.json"))
points = np.random.default_rng(1).uniform(-6400, 6400, (6_000_000, 3))
calls = {"render": lambda: scene.render(4096, 2048, samples=2, threads=2),
         "eval": lambda: slow.eval(points, "color")}
for name, call in calls.items():
    threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT)).start()
    start = time.monotonic()
    try:
        call()
        print(name, "returned")
    except KeyboardInterrupt:
        print(name, "KeyboardInterrupt", time.monotonic() - start - 0.2)
print(scene.render(4, 2).shape)
"""


def test_ctrl_c_stops_render_and_eval_promptly():
    """Ctrl-C raises KeyboardInterrupt within a moment, not when the call ends (seconds later),
    and the scene goes on working."""
    run = run_python(CTRL_C)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.split("\n")
    for line, name in zip(lines, ("render", "eval")):
        call, what, *late = line.split()
        assert (call, what) == (name, "KeyboardInterrupt"), run.stdout
        assert float(late[0]) < 0.5, line
    assert lines[2] == "(2, 4, 3)"


# Daemon threads evaluating and rendering in a loop while the interpreter exits under them.
DAEMONS = """
import os, threading, time
import numpy as np
import qxfunctions
scene = qxfunctions.Scene.from_file(os.path.join(os.environ["QX_EXAMPLES_DIR"], "biomes.json"))
points = np.random.default_rng(1).uniform(-6400, 6400, (20000, 3))
def evaluate():
    while True:
        scene.eval(points, "color")
def render():
    while True:
        scene.render(256, 128)
for work in (evaluate, evaluate, render, render):
    threading.Thread(target=work, daemon=True).start()
time.sleep(0.05)
print("exiting")
"""


def test_daemon_threads_do_not_abort_the_exit():
    """The interpreter exits cleanly while daemon threads are inside eval and render (it used to
    abort: "terminate called without an active exception", nearly every run of this)."""
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        runs = list(pool.map(lambda _: run_python(DAEMONS), range(8)))
    for run in runs:
        assert (run.returncode, run.stdout, run.stderr) == (0, "exiting\n", "")
