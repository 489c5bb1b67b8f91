// The scene model: a scene file's JSON as the editor's graph, and the graph back as a scene.
// Everything here is pure: each edit returns a new Graph and never changes the one it was given,
// so that undo keeps old graphs as they are and React sees every change as a new object.
import type { Catalog, CatalogNode, CatalogParam } from "./catalog";

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type JsonObject = { [key: string]: Json };
export type Point = [number, number];

export interface SceneNode {
  id: string;
  type: string;
  // As the scene writes them, under the scene's own keys; a connection is {"node": id}.
  params: JsonObject;
  curves: JsonObject;
  gradients: JsonObject;
  // "version", "stored" and whatever else a node object holds, kept as given.
  extra: JsonObject;
  position: Point;
}

// A frame drawn around its nodes, with a title; it follows them as they move.
export interface Group {
  title: string;
  nodes: string[];
}

// A note on the canvas at a place of its own.
export interface Comment {
  text: string;
  at: Point;
}

export interface Graph {
  nodes: SceneNode[];
  output: string;
  // The scene's other top-level keys ("format", "description", "planet_radius", "render", ...).
  top: JsonObject;
  // The "editor" object's "groups" and "comments".
  groups: Group[];
  comments: Comment[];
  // The "editor" object's other keys, kept for whoever wrote them.
  editorExtra: JsonObject;
}

export class SceneFormatError extends Error {}

const nodeKeys = new Set(["type", "params", "curves", "gradients"]);
const editorKeys = new Set(["positions", "groups", "comments"]);

function isPoint(v: Json | undefined): v is [number, number] {
  return Array.isArray(v) && v.length === 2 && typeof v[0] === "number" && typeof v[1] === "number";
}

export function isObject(v: Json | undefined): v is JsonObject {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

// The node a parameter value connects to, if it is a connection.
export function linkTarget(v: Json | undefined): string | undefined {
  if (isObject(v) && typeof v.node === "string" && Object.keys(v).length === 1) return v.node;
  return undefined;
}

export function emptyGraph(): Graph {
  return { nodes: [], output: "", top: { format: 1 }, groups: [], comments: [], editorExtra: {} };
}

// A scene's JSON (parsed) as a graph. Positions come from "editor".positions; nodes without one get
// (NaN, NaN), for layoutGraph to place. Anything the editor does not edit is kept as it is.
export function sceneToGraph(scene: Json): Graph {
  if (!isObject(scene)) throw new SceneFormatError("a scene is a JSON object");
  const nodesJson = scene.nodes ?? {};
  if (!isObject(nodesJson)) throw new SceneFormatError('"nodes" is not an object');
  const editor = isObject(scene.editor) ? scene.editor : {};
  const positions = isObject(editor.positions) ? editor.positions : {};
  const nodes: SceneNode[] = [];
  for (const [id, n] of Object.entries(nodesJson)) {
    if (!isObject(n)) throw new SceneFormatError(`node "${id}" is not an object`);
    const extra: JsonObject = {};
    for (const [k, v] of Object.entries(n)) if (!nodeKeys.has(k)) extra[k] = v;
    const p = positions[id];
    const position: Point = isPoint(p) ? [p[0], p[1]] : [NaN, NaN];
    nodes.push({
      id,
      type: typeof n.type === "string" ? n.type : "",
      params: isObject(n.params) ? { ...n.params } : {},
      curves: isObject(n.curves) ? { ...n.curves } : {},
      gradients: isObject(n.gradients) ? { ...n.gradients } : {},
      extra,
      position,
    });
  }
  const top: JsonObject = {};
  for (const [k, v] of Object.entries(scene)) {
    if (k !== "nodes" && k !== "output" && k !== "editor") top[k] = v;
  }
  const editorExtra: JsonObject = {};
  for (const [k, v] of Object.entries(editor)) if (!editorKeys.has(k)) editorExtra[k] = v;
  // Frames and comments of another shape than the editor writes are dropped, not refused: they
  // are the editor's own and never change what the scene renders.
  const groups: Group[] = (Array.isArray(editor.groups) ? editor.groups : []).flatMap((g) =>
    isObject(g) && Array.isArray(g.nodes)
      ? [
          {
            title: typeof g.title === "string" ? g.title : "",
            nodes: g.nodes.filter((id): id is string => typeof id === "string"),
          },
        ]
      : [],
  );
  const comments: Comment[] = (Array.isArray(editor.comments) ? editor.comments : []).flatMap((c) =>
    isObject(c) && typeof c.text === "string" && isPoint(c.at)
      ? [{ text: c.text, at: [c.at[0], c.at[1]] as Point }]
      : [],
  );
  return {
    nodes,
    output: typeof scene.output === "string" ? scene.output : "",
    top,
    groups,
    comments,
    editorExtra,
  };
}

export function parseScene(text: string): Graph {
  if (text.trim() === "") return emptyGraph();
  let json: Json;
  try {
    json = JSON.parse(text) as Json;
  } catch (e) {
    throw new SceneFormatError(`not JSON: ${(e as Error).message}`);
  }
  return sceneToGraph(json);
}

// The graph as a scene's JSON: the top-level keys in the order people write them, each node's
// keys likewise, empty params/curves/gradients left out (they mean the same as none).
export function graphToScene(g: Graph): JsonObject {
  const scene: JsonObject = {};
  const first = ["format", "description", "planet_radius"];
  for (const k of first) if (k in g.top) scene[k] = g.top[k];
  for (const [k, v] of Object.entries(g.top)) if (!first.includes(k) && k !== "render") scene[k] = v;
  const nodes: JsonObject = {};
  const positions: JsonObject = {};
  for (const n of g.nodes) {
    const o: JsonObject = { type: n.type };
    for (const [k, v] of Object.entries(n.extra)) o[k] = v;
    if (Object.keys(n.params).length) o.params = n.params;
    if (Object.keys(n.curves).length) o.curves = n.curves;
    if (Object.keys(n.gradients).length) o.gradients = n.gradients;
    nodes[n.id] = o;
    if (Number.isFinite(n.position[0]) && Number.isFinite(n.position[1])) {
      positions[n.id] = [Math.round(n.position[0]), Math.round(n.position[1])];
    }
  }
  scene.nodes = nodes;
  scene.output = g.output;
  if ("render" in g.top) scene.render = g.top.render;
  const editor: JsonObject = { ...g.editorExtra, positions };
  const known = new Set(g.nodes.map((n) => n.id));
  const groups = g.groups
    .map((x) => ({ title: x.title, nodes: x.nodes.filter((id) => known.has(id)) }))
    .filter((x) => x.nodes.length > 0);
  if (groups.length) editor.groups = groups;
  if (g.comments.length) {
    editor.comments = g.comments.map((c) => ({ text: c.text, at: [Math.round(c.at[0]), Math.round(c.at[1])] }));
  }
  scene.editor = editor;
  return scene;
}

// The scene as the renderer sees it: without the "editor" object, which evaluation and rendering
// ignore. Previews and checks are keyed on this text, so that moving a node, a frame or a comment
// asks for no new render.
export function renderText(g: Graph): string {
  const scene = graphToScene(g);
  delete scene.editor;
  return JSON.stringify(scene, null, 2) + "\n";
}

// renderText with another node as the output: what the large preview shows of a node it views.
export function renderTextOf(g: Graph, output: string): string {
  return renderText(setOutput(g, output));
}

// The scene text the editor sends and saves: two-space JSON, as the examples are written.
export function sceneText(g: Graph): string {
  return JSON.stringify(graphToScene(g), null, 2) + "\n";
}

export function findNode(g: Graph, id: string): SceneNode | undefined {
  return g.nodes.find((n) => n.id === id);
}

function mapNode(g: Graph, id: string, f: (n: SceneNode) => SceneNode): Graph {
  return { ...g, nodes: g.nodes.map((n) => (n.id === id ? f(n) : n)) };
}

// The connections of the graph: which node's output feeds which parameter key of which node.
export interface Edge {
  source: string;
  target: string;
  key: string;
}

export function edges(g: Graph): Edge[] {
  const out: Edge[] = [];
  for (const n of g.nodes) {
    for (const [key, v] of Object.entries(n.params)) {
      const s = linkTarget(v);
      if (s !== undefined) out.push({ source: s, target: n.id, key });
    }
  }
  return out;
}

// Whether `from` reads `to`, directly or further down (a connection to->from would close a cycle).
export function reads(g: Graph, from: string, to: string): boolean {
  const inputs = new Map<string, string[]>();
  for (const e of edges(g)) inputs.set(e.target, [...(inputs.get(e.target) ?? []), e.source]);
  const seen = new Set<string>();
  const stack = [from];
  while (stack.length) {
    const id = stack.pop()!;
    if (id === to) return true;
    if (seen.has(id)) continue;
    seen.add(id);
    stack.push(...(inputs.get(id) ?? []));
  }
  return false;
}

// A fresh node id from the type's first word: "hexagonal1", "hexagonal2", ...
export function newId(g: Graph, typeName: string): string {
  const stem = (typeName.toLowerCase().match(/[a-z]+/)?.[0] ?? "node").slice(0, 16);
  const taken = new Set(g.nodes.map((n) => n.id));
  for (let k = 1; ; ++k) if (!taken.has(stem + k)) return stem + k;
}

export function addNode(g: Graph, type: string, position: Point, id = newId(g, type)): Graph {
  const node: SceneNode = { id, type, params: {}, curves: {}, gradients: {}, extra: {}, position };
  // The first node of an empty scene is its output, so that the preview shows something at once.
  return { ...g, nodes: [...g.nodes, node], output: g.nodes.length === 0 ? id : g.output };
}

// Removes the nodes and every connection to them (those parameters return to their defaults).
export function removeNodes(g: Graph, ids: Iterable<string>): Graph {
  const gone = new Set(ids);
  const nodes = g.nodes
    .filter((n) => !gone.has(n.id))
    .map((n) => {
      const keys = Object.keys(n.params).filter((k) => gone.has(linkTarget(n.params[k]) ?? "\0"));
      if (!keys.length) return n;
      const params = { ...n.params };
      for (const k of keys) delete params[k];
      return { ...n, params };
    });
  return { ...g, nodes, output: gone.has(g.output) ? "" : g.output };
}

export function moveNodes(g: Graph, moves: Map<string, Point>): Graph {
  return {
    ...g,
    nodes: g.nodes.map((n) => (moves.has(n.id) ? { ...n, position: moves.get(n.id)! } : n)),
  };
}

export function setOutput(g: Graph, id: string): Graph {
  return { ...g, output: id };
}

type Section = "params" | "curves" | "gradients";

// Sets (or with `undefined`, removes) one entry of a node's params, curves or gradients. `key` is
// the key to write under; `oldKeys` are other keys that name the same entry and are dropped, so
// that an entry is never set twice.
export function setEntry(
  g: Graph,
  id: string,
  section: Section,
  key: string,
  value: Json | undefined,
  oldKeys: string[] = [],
): Graph {
  return mapNode(g, id, (n) => {
    const s = { ...n[section] };
    for (const k of oldKeys) if (k !== key) delete s[k];
    if (value === undefined) delete s[key];
    else s[key] = value;
    return { ...n, [section]: s };
  });
}

// The error for a connection from `source` to parameter `key` of `target`, or undefined if it can
// be made.
export function connectionError(g: Graph, source: string, target: string): string | undefined {
  if (source === target) return `a node cannot read its own output ("${source}")`;
  if (reads(g, source, target)) {
    return `"${source}" already reads "${target}": connecting it to "${target}" would close a cycle`;
  }
  return undefined;
}

export function connect(g: Graph, source: string, target: string, key: string, oldKeys: string[] = []): Graph {
  const err = connectionError(g, source, target);
  if (err) throw new SceneFormatError(err);
  return setEntry(g, target, "params", key, { node: source }, oldKeys);
}

// --- The catalogue's view of a node: which entry a scene key names --------------------------------

export function resolveType(cat: Catalog, type: string): CatalogNode | undefined {
  const hex = /^0x[0-9a-f]{8}$/i.test(type) ? type.toLowerCase() : undefined;
  return cat.nodes.find(
    (c) => c.factoryName === type || c.name === type || (hex !== undefined && c.typeId.toLowerCase() === hex),
  );
}

// The keys a scene may use for each of a list of named entries: the index, the name where it is
// unique in the list, "NAME k" for the k-th where it repeats, and any aliases.
export function entryKeys(names: string[], aliases: string[][] = []): string[][] {
  const count = new Map<string, number>();
  for (const n of names) count.set(n, (count.get(n) ?? 0) + 1);
  const seen = new Map<string, number>();
  return names.map((n, i) => {
    const k = (seen.get(n) ?? 0) + 1;
    seen.set(n, k);
    const named = count.get(n) === 1 ? n : `${n} ${k}`;
    return [String(i), named, ...(aliases[i] ?? [])];
  });
}

// The key a scene should write for each entry (the named one), and the map from every key a scene
// may use to the entry's index.
export interface EntryIndex {
  keys: string[];
  lookup: Map<string, number>;
}

export function entryIndex(names: string[], aliases: string[][] = []): EntryIndex {
  const all = entryKeys(names, aliases);
  const lookup = new Map<string, number>();
  all.forEach((ks, i) => ks.forEach((k) => lookup.set(k, i)));
  return { keys: all.map((ks) => ks[1]), lookup };
}

export function paramIndex(c: CatalogNode): EntryIndex {
  const idx = entryIndex(
    c.params.map((p: CatalogParam) => p.name),
    c.params.map((p: CatalogParam) => p.aliases ?? []),
  );
  // The catalogue names the key to write; it is one of those computed, but it is the authority.
  c.params.forEach((p, i) => {
    idx.keys[i] = p.key;
    idx.lookup.set(p.key, i);
  });
  return idx;
}

export function curveIndex(c: CatalogNode): EntryIndex {
  return entryIndex(c.curves.map((x) => x.caption));
}

export function gradientIndex(c: CatalogNode): EntryIndex {
  return entryIndex(c.gradients.map((x) => x.caption));
}

// The scene's keys in `section` that name entry `index`, and the value set under them (the last).
export function entryOf(
  section: JsonObject,
  idx: EntryIndex,
  index: number,
): { keys: string[]; value: Json | undefined } {
  const keys = Object.keys(section).filter((k) => idx.lookup.get(k) === index);
  return { keys, value: keys.length ? section[keys[keys.length - 1]] : undefined };
}

// --- Placing nodes that have no position -----------------------------------------------------------

// Puts every node without a position in columns by how deep it reads (nodes that read nothing on
// the left, the output on the right), each column stacked by the nodes' heights.
export function layoutGraph(g: Graph, height: (n: SceneNode) => number, columnWidth = 340, gap = 30): Graph {
  if (g.nodes.every((n) => Number.isFinite(n.position[0]))) return g;
  const inputs = new Map<string, string[]>();
  for (const e of edges(g)) inputs.set(e.target, [...(inputs.get(e.target) ?? []), e.source]);
  const depth = new Map<string, number>();
  const visiting = new Set<string>();
  const level = (id: string): number => {
    if (depth.has(id)) return depth.get(id)!;
    if (visiting.has(id)) return 0; // a cycle: the loader reports it; place it anyway
    visiting.add(id);
    const ins = (inputs.get(id) ?? []).filter((s) => g.nodes.some((n) => n.id === s));
    const d = ins.length ? 1 + Math.max(...ins.map(level)) : 0;
    visiting.delete(id);
    depth.set(id, d);
    return d;
  };
  const columnY = new Map<number, number>();
  const moves = new Map<string, Point>();
  for (const n of g.nodes) {
    if (Number.isFinite(n.position[0]) && Number.isFinite(n.position[1])) continue;
    const d = level(n.id);
    const y = columnY.get(d) ?? 0;
    moves.set(n.id, [d * columnWidth, y]);
    columnY.set(d, y + height(n) + gap);
  }
  return moveNodes(g, moves);
}
