import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import type { Catalog, CatalogNode } from "./catalog";
import {
  addNode,
  connect,
  curveIndex,
  gradientIndex,
  connectionError,
  edges,
  entryOf,
  graphToScene,
  layoutGraph,
  moveNodes,
  paramIndex,
  parseScene,
  removeNodes,
  resolveType,
  sceneText,
  setEntry,
  setOutput,
  type Json,
  type JsonObject,
} from "./scene";

const examplesDir = process.env.QX_EXAMPLES ?? resolve(__dirname, "../../../../examples");
const exampleFiles = readdirSync(examplesDir).filter((f) => f.endsWith(".json"));

// A scene with empty params/curves/gradients objects dropped: they mean the same as none.
function normalised(scene: Json): Json {
  const s = structuredClone(scene) as JsonObject;
  for (const n of Object.values(s.nodes as JsonObject) as JsonObject[]) {
    for (const k of ["params", "curves", "gradients"]) {
      if (n[k] !== undefined && Object.keys(n[k] as JsonObject).length === 0) delete n[k];
    }
  }
  return s;
}

describe("every example scene", () => {
  it("is there to test", () => {
    expect(exampleFiles.length).toBeGreaterThan(10);
  });

  it.each(exampleFiles)("%s round-trips through the graph", (file) => {
    const text = readFileSync(join(examplesDir, file), "utf8");
    const original = JSON.parse(text) as JsonObject;
    const back = graphToScene(parseScene(text));
    expect(back.editor).toEqual({ positions: {} });
    delete back.editor;
    expect(back).toEqual(normalised(original));
    // The same keys in the same order as written: a saved scene reads like the example.
    expect(Object.keys((back.nodes as JsonObject) ?? {})).toEqual(Object.keys(original.nodes as JsonObject));
  });

  it.each(exampleFiles)("%s keeps its laid-out positions through a save", (file) => {
    const g = layoutGraph(parseScene(readFileSync(join(examplesDir, file), "utf8")), () => 100);
    for (const n of g.nodes) expect(Number.isFinite(n.position[0]) && Number.isFinite(n.position[1])).toBe(true);
    const again = parseScene(sceneText(g));
    expect(again.nodes.map((n) => n.position)).toEqual(g.nodes.map((n) => n.position));
    expect(graphToScene(again)).toEqual(graphToScene(g));
  });
});

// The real catalogue, from the qxhost that CTest names; without one (a run by hand) these tests
// are skipped.
const qxhost = process.env.QXHOST;
const realCatalog: Catalog | undefined = qxhost
  ? (JSON.parse(execFileSync(qxhost, ["info", "--json"], { encoding: "utf8", maxBuffer: 64 << 20 })) as Catalog)
  : undefined;

describe.skipIf(!realCatalog)("every example scene against the real catalogue", () => {
  it.each(exampleFiles)("%s names only types and entries the editor finds", (file) => {
    const g = parseScene(readFileSync(join(examplesDir, file), "utf8"));
    for (const n of g.nodes) {
      const info = resolveType(realCatalog!, n.type);
      expect(info, `${file}: node ${n.id}'s type ${n.type}`).toBeDefined();
      const sections = [
        [n.params, paramIndex(info!)],
        [n.curves, curveIndex(info!)],
        [n.gradients, gradientIndex(info!)],
      ] as const;
      for (const [entries, idx] of sections) {
        for (const key of Object.keys(entries)) {
          expect(idx.lookup.has(key), `${file}: ${n.id}'s "${key}"`).toBe(true);
        }
      }
    }
  });
});

describe("parseScene", () => {
  it("gives an empty graph for an empty text (a server started without a scene)", () => {
    const g = parseScene("  \n");
    expect(g.nodes).toEqual([]);
    expect(graphToScene(g)).toEqual({ format: 1, nodes: {}, output: "", editor: { positions: {} } });
  });

  it.each([
    ["[1, 2]", "a scene is a JSON object"],
    ['{"nodes": []}', '"nodes" is not an object'],
    ['{"nodes": {"a": 3}}', 'node "a" is not an object'],
    ['{"nodes": ', "not JSON"],
  ])("refuses %s", (text, message) => {
    expect(() => parseScene(text)).toThrow(message);
  });

  it("keeps the editor's other keys, stored layouts and unknown keys for the loader to judge", () => {
    const text = JSON.stringify({
      format: 1,
      nodes: { old: { type: "Multi Blend", version: 1, stored: [0.5, 1], params: { Linear: 0 } } },
      output: "old",
      extra: true,
      editor: { positions: { old: [3, 4], ghost: [1, 1] }, zoom: 2 },
    });
    const g = parseScene(text);
    expect(g.nodes[0].extra).toEqual({ version: 1, stored: [0.5, 1] });
    expect(g.nodes[0].position).toEqual([3, 4]);
    expect(graphToScene(g)).toEqual({
      format: 1,
      extra: true,
      nodes: { old: { type: "Multi Blend", version: 1, stored: [0.5, 1], params: { Linear: 0 } } },
      output: "old",
      editor: { zoom: 2, positions: { old: [3, 4] } },
    });
  });

  it.each<[Json, string]>([
    [[1], "one number"],
    [[1, "2"], "a text"],
    ["1,2", "not an array"],
  ])("lays out a node whose position is %j (%s)", (pos) => {
    const g = parseScene(
      JSON.stringify({ nodes: { a: { type: "X" } }, output: "a", editor: { positions: { a: pos } } }),
    );
    expect(Number.isNaN(g.nodes[0].position[0])).toBe(true);
    expect(layoutGraph(g, () => 50).nodes[0].position).toEqual([0, 0]);
  });
});

describe("edits", () => {
  const base = addNode(
    addNode(addNode(parseScene(""), "Sample position", [0, 0]), "Hexagonal lattice 3D(1)", [300, 0]),
    "Vector to color",
    [600, 0],
  );

  it("names new nodes by their type and makes the first the output", () => {
    expect(base.nodes.map((n) => n.id)).toEqual(["sample1", "hexagonal1", "vector1"]);
    expect(base.output).toBe("sample1");
    expect(addNode(base, "Hexagonal lattice 3D(1)", [0, 0]).nodes[3].id).toBe("hexagonal2");
  });

  it("connects, refuses cycles and removes connections with their node", () => {
    let g = connect(base, "sample1", "hexagonal1", "Position");
    g = connect(g, "hexagonal1", "vector1", "In");
    g = setOutput(g, "vector1");
    expect(edges(g)).toEqual([
      { source: "sample1", target: "hexagonal1", key: "Position" },
      { source: "hexagonal1", target: "vector1", key: "In" },
    ]);
    expect(connectionError(g, "vector1", "sample1")).toContain("would close a cycle");
    expect(connectionError(g, "vector1", "vector1")).toContain("its own output");
    expect(() => connect(g, "vector1", "hexagonal1", "Subdivision")).toThrow("cycle");
    const cut = removeNodes(g, ["hexagonal1"]);
    expect(cut.nodes.map((n) => n.id)).toEqual(["sample1", "vector1"]);
    expect(cut.nodes[1].params).toEqual({});
    expect(cut.output).toBe("vector1");
    expect(removeNodes(g, ["vector1"]).output).toBe("");
    // The graph given is never changed.
    expect(edges(base)).toEqual([]);
  });

  it("writes an entry under one key and drops the others that name it", () => {
    let g = setEntry(base, "hexagonal1", "params", "1", 7);
    g = setEntry(g, "hexagonal1", "params", "Subdivision", 12, ["1"]);
    expect(g.nodes[1].params).toEqual({ Subdivision: 12 });
    g = setEntry(g, "hexagonal1", "params", "Subdivision", undefined);
    expect(g.nodes[1].params).toEqual({});
  });

  it("moves only the nodes named", () => {
    const g = moveNodes(base, new Map([["vector1", [5, 6]]]));
    expect(g.nodes.map((n) => n.position)).toEqual([
      [0, 0],
      [300, 0],
      [5, 6],
    ]);
  });
});

describe("the catalogue's names", () => {
  const node = (name: string, factoryName: string, typeId: string, params: [string, string[]][]): CatalogNode =>
    ({
      name,
      factoryName,
      typeId,
      origin: "module",
      category: "Nodes",
      summary: "",
      natural: "double",
      params: params.map(([n, aliases], index) => ({
        index,
        name: n,
        key:
          params.filter(([m]) => m === n).length > 1
            ? `${n} ${params.slice(0, index + 1).filter(([m]) => m === n).length}`
            : n,
        aliases,
        type: "double",
        default: 0,
        range: null,
        pluggable: true,
        widgetKind: null,
        entries: null,
        text: "",
      })),
      curves: [],
      gradients: [],
      notes: [],
    }) as CatalogNode;
  const blend = node("Multi Blend", "Multi Blend", "0x92512350", [
    ["Smoothness", []],
    ["Weight", []],
    ["Color", []],
    ["Weight", []],
    ["Color", []],
  ]);
  const lattice = node("Hexagonal lattice 3D (1)", "Hexagonal lattice 3D(1)", "0x92512342", [
    ["Position", []],
    ["(2=plane)(list]", ["Mode"]],
  ]);
  const cat: Catalog = { format: 1, outputTypes: [], nodes: [blend, lattice] };

  it.each([
    ["Hexagonal lattice 3D(1)", "0x92512342"],
    ["Hexagonal lattice 3D (1)", "0x92512342"],
    ["0x92512342", "0x92512342"],
    ["0X9251234A", undefined],
    ["0x9251234", undefined],
    ["multi blend", undefined],
    ["Multi Blend", "0x92512350"],
  ])("resolves the type %s", (type, id) => {
    expect(resolveType(cat, type)?.typeId).toBe(id);
  });

  it.each([
    ["0", 0],
    ["Smoothness", 0],
    ["Weight 1", 1],
    ["Color 2", 4],
    ["3", 3],
    ["Weight", undefined],
    ["Weight 3", undefined],
    ["5", undefined],
  ])("finds Multi Blend's parameter %s", (key, index) => {
    expect(paramIndex(blend).lookup.get(key)).toBe(index);
  });

  it("writes the catalogue's key and finds the scene's own, an alias or an index", () => {
    const idx = paramIndex(lattice);
    expect(idx.keys).toEqual(["Position", "(2=plane)(list]"]);
    expect(entryOf({ Mode: 2 }, idx, 1)).toEqual({ keys: ["Mode"], value: 2 });
    expect(entryOf({ "1": 3, Position: [1, 2, 3] }, idx, 1)).toEqual({ keys: ["1"], value: 3 });
    expect(entryOf({ Position: [1, 2, 3] }, idx, 1)).toEqual({ keys: [], value: undefined });
  });
});

describe("layoutGraph", () => {
  it("puts readers right of what they read and stacks each column by height", () => {
    let g = parseScene("");
    for (const t of ["Sample position", "Global UVpos", "Hexagonal lattice", "Vector to color"])
      g = addNode(g, t, [NaN, NaN]);
    g = connect(g, "sample1", "hexagonal1", "Position");
    g = connect(g, "hexagonal1", "vector1", "In");
    g = connect(g, "global1", "vector1", "Weights");
    const placed = layoutGraph(g, (n) => (n.id === "sample1" ? 40 : 100), 200, 10);
    expect(Object.fromEntries(placed.nodes.map((n) => [n.id, n.position]))).toEqual({
      sample1: [0, 0],
      global1: [0, 50],
      hexagonal1: [200, 0],
      vector1: [400, 0],
    });
  });
});
