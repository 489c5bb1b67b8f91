#!/usr/bin/env python3
"""A soak of the editor's server: `qxhost serve` under hours of editing squeezed into minutes.

Starts qxhost serve on a free loopback port and, from a few threads at once, makes the calls an
editing session makes (coarse and fine previews on channels that supersede one another, every
node's thumbnail after an edit of one number, probes, evaluations, validation, saves, the static
files), and the ones a careless or hostile client makes (requests abandoned mid-render,
connections left idle or sending a head that never ends, chunked bodies past the limit). It
samples the server's resident memory every few seconds and reports it after the warm-up and at
the end, with every status seen and every error.

Not part of CI (it takes minutes by design):

    bench/serve_soak.py --minutes 10 --qxhost build-release/bin/qxhost \
        --plugin build-release/lib/3_0_qxfunctions.so

Exit status 1 when a call failed (an unexpected status or no answer) or memory grew by more than
--max-growth MiB between the end of the warm-up and the end.
"""

import argparse
import collections
import glob
import http.client
import json
import os
import random
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


class Soak:
    def __init__(self, port, token, scenes, folder):
        self.port, self.token, self.scenes, self.folder = port, token, scenes, folder
        self.statuses = collections.Counter()
        self.errors = []
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.seq = 0

    def next_seq(self):
        with self.lock:
            self.seq += 1
            return self.seq

    def note(self, action, status, expected):
        with self.lock:
            self.statuses[(action, status)] += 1
            if status not in expected:
                self.errors.append(f"{action}: {status}")

    def call(self, action, method, path, body=None, expected=(200,), timeout=120):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            headers = {"X-Qx-Token": self.token}
            data = None
            if body is not None:
                data = json.dumps(body)
                headers["Content-Type"] = "application/json"
            conn.request(method, path, body=data, headers=headers)
            r = conn.getresponse()
            r.read()
            self.note(action, r.status, expected)
        except Exception as e:  # no answer at all is an error too
            self.note(action, type(e).__name__, expected)
        finally:
            conn.close()

    def raw(self):
        s = socket.create_connection(("127.0.0.1", self.port), timeout=30)
        return s

    # The actions, each one step of a session; weights below.
    def preview(self, rng, page):
        text = rng.choice(self.scenes)
        channel = f"preview-sphere.{page}"
        # A change: coarse, then fine, each with a higher number; the next change may supersede.
        for w, h in ((128, 64), (512, 256)):
            self.call("render", "POST", "/api/render",
                      {"text": text, "projection": "sphere", "width": w, "height": h,
                       "channel": channel, "seq": self.next_seq()}, expected=(200, 409))

    def thumbnails(self, rng, page):
        # An edit of one number of one node, then every node's thumbnail: the edited node and its
        # readers are new to the server's cache (which must stay within its bound), the rest not.
        scene = json.loads(rng.choice(self.scenes))
        numbers = [(node, k) for node in scene["nodes"].values()
                   for k, v in node.get("params", {}).items()
                   if isinstance(v, (int, float)) and not isinstance(v, bool)]
        if numbers:
            node, k = rng.choice(numbers)
            if isinstance(node["params"][k], float):
                node["params"][k] *= rng.uniform(0.9, 1.1)
        self.call("thumbnails", "POST", "/api/thumbnails",
                  {"text": json.dumps(scene), "nodes": list(scene["nodes"]), "projection": "sphere",
                   "width": 96, "height": 48, "channel": f"thumbnails.{page}",
                   "seq": self.next_seq()}, expected=(200, 409))

    def probe(self, rng, page):
        self.call("probe", "POST", "/api/probe",
                  {"text": rng.choice(self.scenes), "width": 512, "height": 256,
                   "x": rng.randrange(512), "y": rng.randrange(256)})

    def evaluate(self, rng, page):
        points = [[rng.uniform(-1, 1) * 1e3, rng.uniform(-1, 1) * 1e3, rng.uniform(-1, 1) * 1e3]
                  for _ in range(2000)]
        self.call("eval", "POST", "/api/eval",
                  {"text": rng.choice(self.scenes), "type": "color", "points": points})

    def validate(self, rng, page):
        self.call("validate", "POST", "/api/validate", {"text": rng.choice(self.scenes)})

    def save(self, rng, page):
        self.call("save", "POST", "/api/save",
                  {"text": rng.choice(self.scenes), "name": f"soak-{rng.randrange(4)}.json"})

    def static(self, rng, page):
        self.call("static", "GET", "/")
        self.call("catalog", "GET", "/api/catalog")

    def abandon(self, rng, page):
        # A large preview whose page goes away after a moment: the server stops it.
        body = json.dumps({"text": rng.choice(self.scenes), "width": 2048, "height": 1024})
        s = self.raw()
        s.sendall((f"POST /api/render HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n"
                   f"X-Qx-Token: {self.token}\r\nContent-Length: {len(body)}\r\n\r\n{body}")
                  .encode())
        time.sleep(rng.uniform(0.01, 0.2))
        s.close()
        self.note("abandon", "closed", ("closed",))

    def idle(self, rng, page):
        # Idle connections and heads that never end, left for a while.
        socks = [self.raw() for _ in range(4)]
        socks[0].sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n".encode())
        time.sleep(rng.uniform(0.5, 2))
        for s in socks:
            s.close()
        self.note("idle", "closed", ("closed",))

    def oversize(self, rng, page):
        s = self.raw()
        s.sendall((f"POST /api/validate HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n"
                   f"X-Qx-Token: {self.token}\r\nTransfer-Encoding: chunked\r\n\r\n").encode())
        chunk = b"100000\r\n" + b" " * (1 << 20) + b"\r\n"
        answer = b""
        try:
            for _ in range(20):
                s.sendall(chunk)
            s.sendall(b"0\r\n\r\n")
        except OSError:
            pass
        try:
            while True:
                data = s.recv(65536)
                if not data:
                    break
                answer += data
        except OSError:
            pass
        s.close()
        m = re.match(rb"HTTP/1.1 (\d+)", answer)
        self.note("oversize", int(m.group(1)) if m else "no answer", (413,))

    ACTIONS = [(preview, 40), (thumbnails, 12), (probe, 10), (evaluate, 8), (validate, 10), (save, 4),
               (static, 8), (abandon, 6), (idle, 2), (oversize, 1)]

    def worker(self, n):
        rng = random.Random(n)
        page = "%08x" % rng.getrandbits(32)
        actions, weights = zip(*self.ACTIONS)
        while not self.stop.is_set():
            rng.choices(actions, weights)[0](self, rng, page)
            # A page reloaded now and then: a new page name.
            if rng.random() < 0.01:
                page = "%08x" % rng.getrandbits(32)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--qxhost", default=os.path.join(ROOT, "build-release/bin/qxhost"))
    ap.add_argument("--plugin", default=os.path.join(ROOT, "build-release/lib/3_0_qxfunctions.so"))
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("--warmup", type=float, default=1, help="minutes before the memory baseline")
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--max-growth", type=float, default=16, help="MiB")
    args = ap.parse_args()

    scenes = [open(p).read() for p in sorted(glob.glob(os.path.join(ROOT, "examples", "*.json")))]
    folder = tempfile.mkdtemp(prefix="qx-soak-")
    web = os.path.join(folder, "web")
    os.mkdir(web)
    with open(os.path.join(web, "index.html"), "w") as f:
        f.write("<!doctype html><title>soak</title>\n")
    start = os.path.join(folder, "start.json")
    with open(start, "w") as f:
        f.write(scenes[0])
    server = subprocess.Popen([args.qxhost, "--plugin", args.plugin, "serve", start, "--port", "0",
                               "--web", web], stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline()
    m = re.search(r":(\d+)/#token=([0-9a-f]+)", line)
    if not m:
        sys.exit(f"serve_soak: no address from qxhost serve: {line!r}")
    soak = Soak(int(m.group(1)), m.group(2), scenes, folder)
    threads = [threading.Thread(target=soak.worker, args=(n,)) for n in range(args.threads)]
    t0 = time.monotonic()
    for t in threads:
        t.start()
    samples = []
    while time.monotonic() - t0 < args.minutes * 60:
        time.sleep(5)
        samples.append((time.monotonic() - t0, rss_mib(server.pid)))
        print(f"{samples[-1][0]:7.0f} s  {samples[-1][1]:7.1f} MiB", flush=True)
    soak.stop.set()
    for t in threads:
        t.join()
    server.terminate()
    server.wait(timeout=10)

    after = [r for t, r in samples if t >= args.warmup * 60]
    base, end, top = after[0], after[-1], max(after)
    calls = sum(soak.statuses.values())
    print(f"\n{calls} calls in {args.minutes:g} min from {args.threads} threads")
    for (action, status), n in sorted(soak.statuses.items(), key=lambda x: str(x)):
        print(f"  {action:9} {status!s:>10} {n:7}")
    print(f"memory: {samples[0][1]:.1f} MiB at {samples[0][0]:.0f} s, {base:.1f} MiB after the "
          f"warm-up ({args.warmup:g} min), at most {top:.1f} MiB after it, {end:.1f} MiB at the "
          f"end: {end - base:+.1f} MiB")
    print(f"errors: {len(soak.errors)}" + ("" if not soak.errors else
                                          " (" + ", ".join(soak.errors[:10]) + ")"))
    sys.exit(1 if soak.errors or end - base > args.max_growth else 0)


if __name__ == "__main__":
    main()
