// The editing logic beyond single edits: ranked search, copy and paste of subgraphs, renaming,
// frames and comments in the scene file, which nodes an edit makes stale, and where a new node
// goes.
import { execFileSync } from "node:child_process";
import { describe, expect, it } from "vitest";
import type { Catalog, CatalogNode } from "./catalog";
import { placeNode } from "./placement";
import { addNode, connect, edges, moveNodes, parseScene, renderText, sceneText, setEntry, type Graph } from "./scene";
import { rank, score, Score } from "./search";
import { addGroup, copyNodes, groupBounds, idError, pasteNodes, renameNode, setComment } from "./subgraph";
import { signatures, staleNodes, ThumbnailCache, thumbKey } from "./thumbnails";

const qxhost = process.env.QXHOST;
const realCatalog: Catalog | undefined = qxhost
  ? (JSON.parse(execFileSync(qxhost, ["info", "--json"], { encoding: "utf8", maxBuffer: 64 << 20 })) as Catalog)
  : undefined;

function type(name: string, summary = "", category = "Host"): CatalogNode {
  return {
    typeId: name,
    name,
    factoryName: name,
    origin: "host",
    category,
    summary,
    natural: "double",
    params: [],
    curves: [],
    gradients: [],
    notes: [],
  };
}

describe("ranked search", () => {
  const nodes = [
    type("Multi Blend", "Mixes up to eight values; each weight can come from a noise"),
    type("Vector to color", "Colours up to four values; mix them"),
    type("Hexagonal lattice", "cells, whose distances pass through a curve"),
    type("Fractal noise", "octaves of gradient noise"),
    type("Mix", "linear interpolation"),
    type("Curve3", "colour grading"),
    type("Noise field"),
  ];
  it.each([
    ["noise", ["Noise field", "Fractal noise", "Multi Blend"]],
    ["mix", ["Mix", "Multi Blend", "Vector to color"]],
    ["curve", ["Curve3", "Hexagonal lattice"]],
    ["frac noi", ["Fractal noise"]],
    ["hxl", ["Hexagonal lattice"]],
    ["MIX", ["Mix", "Multi Blend", "Vector to color"]],
    ["zzz", []],
  ])("%s ranks %j", (query, names) => {
    expect(rank(nodes, query).map((c) => c.name)).toEqual(names);
  });

  it("orders exact, prefix, word, word prefix, all words, letters, summary", () => {
    const n = type("Ridged multifractal", "Musgrave's ridged noise");
    const cases: [string, number][] = [
      ["ridged multifractal", Score.exact],
      ["ridged m", Score.prefix],
      ["multifractal", Score.word],
      ["multi", Score.wordPrefix],
      ["mult rid", Score.allWords],
      ["rdgm", Score.fuzzy],
      ["musgrave", Score.summary],
      ["perlin", 0],
    ];
    for (const [q, s] of cases) expect(score(n, q), q).toBe(s);
  });

  it("keeps every type in the catalogue's order for an empty query", () => {
    expect(rank(nodes, "  ")).toBe(nodes);
  });

  it.skipIf(!realCatalog)("finds in the real catalogue what artists type", () => {
    const first = (q: string) => rank(realCatalog!.nodes, q)[0]?.name;
    expect(first("noise")).toMatch(/noise/i);
    expect(first("mix")).toBe("Mix");
    expect(first("curve")).toBe("Curve3");
    expect(first("hex")).toMatch(/^Hexagonal lattice/);
  });
});

// p -> hex -> out, p -> out: a diamond, and a lone constant.
function diamond(): Graph {
  let g = addNode(parseScene(""), "Sample position", [0, 0], "p");
  g = addNode(g, "Hexagonal lattice 3D(1)", [300, 0], "hex");
  g = addNode(g, "Multi Blend", [600, 0], "out");
  g = addNode(g, "Constant", [0, 300], "k");
  g = connect(g, "p", "hex", "Position");
  g = connect(g, "hex", "out", "Weight 1");
  g = connect(g, "p", "out", "Weight 2");
  g = setEntry(g, "hex", "params", "Subdivision", 3);
  return g;
}

describe("copy and paste", () => {
  it("keeps the connections inside the selection and drops those from outside", () => {
    const g = diamond();
    const f = copyNodes(g, ["hex", "out"]);
    const { graph, ids } = pasteNodes(g, f, [10, 20]);
    expect(ids).toEqual(["hex1", "out1"]);
    const pasted = edges(graph).filter((e) => ids.includes(e.target));
    // hex -> out is kept (renamed); p -> hex and p -> out came from outside and are gone.
    expect(pasted).toEqual([{ source: "hex1", target: "out1", key: "Weight 1" }]);
    expect(graph.nodes.find((n) => n.id === "hex1")!.params).toEqual({ Subdivision: 3 });
    expect(graph.nodes.find((n) => n.id === "out1")!.position).toEqual([610, 20]);
    // The originals are untouched and the output stays.
    expect(edges(graph).filter((e) => !ids.includes(e.target))).toEqual(edges(g));
    expect(graph.output).toBe(g.output);
  });

  it("keeps ids that are free, as in another scene, and the frames wholly copied", () => {
    const g = addGroup(addGroup(diamond(), ["p", "hex"], "input"), ["out", "k"], "rest");
    const f = copyNodes(g, ["p", "hex", "out"]);
    expect(f.groups).toEqual([{ title: "input", nodes: ["p", "hex"] }]);
    const { graph, ids } = pasteNodes(parseScene(""), f, [0, 0]);
    expect(ids).toEqual(["p", "hex", "out"]);
    expect(edges(graph)).toEqual(edges(diamond()).filter((e) => e.source !== "k"));
    expect(graph.groups).toEqual([{ title: "input", nodes: ["p", "hex"] }]);
    expect(graph.output).toBe("out");
  });

  it("pastes twice under fresh ids each time", () => {
    const g = diamond();
    const f = copyNodes(g, ["p", "hex"]);
    const once = pasteNodes(g, f, [0, 0]).graph;
    const twice = pasteNodes(once, f, [0, 0]);
    expect(twice.ids).toEqual(["p2", "hex2"]);
    expect(edges(twice.graph).filter((e) => e.target === "hex2")).toEqual([
      { source: "p2", target: "hex2", key: "Position" },
    ]);
  });
});

describe("renaming a node", () => {
  it("moves its connections, the output, its frame and its place with it", () => {
    const g = addGroup(diamond(), ["hex", "out"], "f");
    const r = renameNode(g, "hex", "lattice");
    const renamed = (id: string) => (id === "hex" ? "lattice" : id);
    expect(edges(r)).toEqual(edges(g).map((e) => ({ ...e, source: renamed(e.source), target: renamed(e.target) })));
    expect(r.groups).toEqual([{ title: "f", nodes: ["lattice", "out"] }]);
    expect(JSON.parse(sceneText(r)).editor.positions.lattice).toEqual([300, 0]);
    expect(renameNode({ ...g, output: "out" }, "out", "o").output).toBe("o");
  });

  it.each([
    ["", "must not be empty"],
    ["p", 'there is a node "p" already'],
  ])("refuses %j", (id, message) => {
    expect(idError(diamond(), id, "hex")).toContain(message);
  });

  it("accepts its own id and a free one", () => {
    expect(idError(diamond(), "hex", "hex")).toBeUndefined();
    expect(idError(diamond(), "new id", "hex")).toBeUndefined();
  });
});

describe("frames and comments in the scene file", () => {
  it("are kept under the editor object and read back", () => {
    let g = addGroup(diamond(), ["p", "hex"], "position");
    g = { ...g, comments: [{ text: "two lines\nof note", at: [10.4, -20.6] }] };
    const text = sceneText(g);
    const editor = JSON.parse(text).editor;
    expect(editor.groups).toEqual([{ title: "position", nodes: ["p", "hex"] }]);
    expect(editor.comments).toEqual([{ text: "two lines\nof note", at: [10, -21] }]);
    const back = parseScene(text);
    expect(back.groups).toEqual(g.groups);
    expect(back.comments).toEqual([{ text: "two lines\nof note", at: [10, -21] }]);
    // The renderer's text has none of it.
    expect(renderText(back)).toBe(renderText(diamond()));
  });

  it("drop the members that are gone, empty frames and shapes the editor does not write", () => {
    const text = JSON.stringify({
      nodes: { a: { type: "Constant" } },
      output: "a",
      editor: {
        groups: [
          { title: "t", nodes: ["a", "ghost", 3] },
          { title: "empty", nodes: ["ghost"] },
          "junk",
          { title: "x" },
        ],
        comments: [{ text: "ok", at: [1, 2] }, { text: 5, at: [0, 0] }, { text: "no place" }],
        zoom: 2,
      },
    });
    const g = parseScene(text);
    expect(g.comments).toEqual([{ text: "ok", at: [1, 2] }]);
    const editor = JSON.parse(sceneText(g)).editor;
    expect(editor.groups).toEqual([{ title: "t", nodes: ["a"] }]);
    expect(editor.zoom).toBe(2);
  });

  it("puts a node in one frame at most", () => {
    const g = addGroup(addGroup(diamond(), ["p", "hex"], "a"), ["hex", "out"], "b");
    expect(g.groups).toEqual([
      { title: "a", nodes: ["p"] },
      { title: "b", nodes: ["hex", "out"] },
    ]);
  });

  it("draw a frame around its nodes' boxes with room for the title", () => {
    const g = diamond();
    const b = groupBounds(g, { title: "", nodes: ["p", "hex"] }, () => ({ w: 200, h: 100 }), 10, 20);
    expect(b).toEqual({ x: -10, y: -30, w: 520, h: 140 });
    expect(groupBounds(g, { title: "", nodes: ["ghost"] }, () => ({ w: 1, h: 1 }))).toBeUndefined();
  });
});

describe("which thumbnails an edit makes stale", () => {
  const stale = (before: Graph, after: Graph) => {
    const cache = new Set([...signatures(before).values()].map((s) => thumbKey(s, "v")));
    return staleNodes(after, signatures(after), (k) => cache.has(k), "v");
  };

  it("is the edited node and everything that reads it", () => {
    const g = diamond();
    expect(stale(g, setEntry(g, "hex", "params", "Subdivision", 4))).toEqual(["hex", "out"]);
    expect(stale(g, setEntry(g, "out", "params", "Linear", 1))).toEqual(["out"]);
    expect(stale(g, setEntry(g, "p", "params", "x", 1))).toEqual(["p", "hex", "out"]);
  });

  it("is nothing for moves, frames, comments, renames or a new output", () => {
    const g = diamond();
    const edits = [
      moveNodes(g, new Map([["hex", [5, 5]]])),
      addGroup(g, ["p"], "frame"),
      setComment({ ...g, comments: [{ text: "a", at: [0, 0] }] }, 0, { text: "b" }),
      renameNode(g, "hex", "lattice"),
      { ...g, output: "hex" },
    ];
    for (const e of edits) expect(stale(g, e)).toEqual([]);
  });

  it("is every node when the scene's render settings or radius change, and a new node alone", () => {
    const g = diamond();
    const all = g.nodes.map((n) => n.id);
    expect(stale(g, { ...g, top: { ...g.top, planet_radius: 2 } })).toEqual(all);
    expect(stale(g, { ...g, top: { ...g.top, render: { projection: "plane" } } })).toEqual(all);
    expect(stale(g, { ...g, top: { ...g.top, description: "words" } })).toEqual([]);
    expect(stale(g, addNode(g, "Constant", [0, 0], "k2"))).toEqual([]);
    expect(stale(g, setEntry(addNode(g, "Constant", [0, 0], "k2"), "k2", "params", "0", 2))).toEqual(["k2"]);
  });

  it("stays small and quick for a deep chain that reads each node twice", () => {
    let g = addNode(diamond(), "Vector to color", [0, 0], "c0");
    for (let i = 1; i <= 60; ++i) {
      g = addNode(g, "Cross Product", [0, 0], `c${i}`);
      g = setEntry(setEntry(g, `c${i}`, "params", "A", { node: `c${i - 1}` }), `c${i}`, "params", "B", {
        node: `c${i - 1}`,
      });
    }
    const sigs = signatures(g);
    expect(new Set([...sigs.values()].map((s) => s.length))).toEqual(new Set([32]));
    expect(new Set(sigs.values()).size).toBe(sigs.size);
    // The chain's root edited: every reader's signature changes.
    const edited = signatures(setEntry(g, "c0", "params", "In", 1));
    for (let i = 0; i <= 60; ++i) expect(edited.get(`c${i}`)).not.toBe(sigs.get(`c${i}`));
  });

  it("survives a cycle and a missing node (the loader refuses both)", () => {
    const g = setEntry(setEntry(diamond(), "p", "params", "x", { node: "out" }), "k", "params", "0", { node: "no" });
    expect(signatures(g).size).toBe(4);
  });

  it("keeps the most recently used thumbnails", () => {
    const gone: string[] = [];
    const c = new ThumbnailCache(2, (t) => gone.push(t.url));
    const t = (url: string) => ({ url, png: "", type: "color" as const });
    c.set("a", t("a"));
    c.set("b", t("b"));
    c.get("a");
    c.set("c", t("c"));
    expect([c.has("a"), c.has("b"), c.has("c")]).toEqual([true, false, true]);
    expect(gone).toEqual(["b"]);
  });
});

describe("where a new node goes", () => {
  const view = { x: 0, y: 0, w: 1000, h: 600 };
  const size = { w: 200, h: 100 };

  it("at the pointer when the place is free, else the centre of the view", () => {
    expect(placeNode(view, [], size, { x: 300, y: 200 })).toEqual({ at: [200, 150], inView: true });
    expect(placeNode(view, [], size)).toEqual({ at: [400, 250], inView: true });
  });

  it("beside the nodes in the way, inside the view", () => {
    const boxes = [{ x: 350, y: 200, w: 300, h: 200 }];
    const { at, inView } = placeNode(view, boxes, size);
    const [x, y] = at;
    expect(inView).toBe(true);
    expect(x + size.w <= 350 - 20 || x >= 650 + 20 || y + size.h <= 200 - 20 || y >= 400 + 20).toBe(true);
    expect(x >= 0 && y >= 0 && x + size.w <= 1000 && y + size.h <= 600).toBe(true);
  });

  it("wholly in view when the pointer is at its edge", () => {
    const [x, y] = placeNode(view, [], size, { x: 995, y: 598 }).at;
    expect(x + size.w <= 1000 && y + size.h <= 600).toBe(true);
  });

  it("on free ground beyond a full view, for the view to follow", () => {
    const full = [{ x: -50, y: -50, w: 1100, h: 700 }];
    const { at, inView } = placeNode(view, full, size);
    expect(inView).toBe(false);
    const [x, y] = at;
    expect(x + size.w <= -50 - 30 || x >= 1050 + 30 || y + size.h <= -50 - 30 || y >= 650 + 30).toBe(true);
  });
});
