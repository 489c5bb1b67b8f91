// Edits of several nodes at once: copy, paste and duplicate (with the connections inside the
// selection), renaming a node, and frames (groups) and comments. Pure, as scene.ts is: each returns
// a new Graph.
import { linkTarget, newId, type Graph, type Group, type JsonObject, type Point, type SceneNode } from "./scene";

// What copy keeps: the nodes, their connections to one another, and the frames wholly inside.
export interface Fragment {
  nodes: SceneNode[];
  groups: Group[];
}

// The selected nodes; a parameter that reads a node outside the selection returns to its default.
export function copyNodes(g: Graph, ids: Iterable<string>): Fragment {
  const keep = new Set(ids);
  const nodes = g.nodes
    .filter((n) => keep.has(n.id))
    .map((n) => {
      const params: JsonObject = {};
      for (const [k, v] of Object.entries(n.params)) {
        const t = linkTarget(v);
        if (t === undefined || keep.has(t)) params[k] = v;
      }
      return { ...n, params };
    });
  const groups = g.groups.filter((x) => x.nodes.length > 0 && x.nodes.every((id) => keep.has(id)));
  return { nodes, groups };
}

// Adds the fragment's nodes under fresh ids (the same id where it is free), moved by `offset`,
// its connections and frames following the new ids. Returns the graph and the new ids in the
// fragment's order.
export function pasteNodes(g: Graph, f: Fragment, offset: Point): { graph: Graph; ids: string[] } {
  const renamed = new Map<string, string>();
  let out: Graph = g;
  for (const n of f.nodes) {
    const taken = out.nodes.some((m) => m.id === n.id);
    const id = taken ? newId(out, n.id) : n.id;
    renamed.set(n.id, id);
    // A placeholder, so that the next fresh id sees this one taken.
    out = { ...out, nodes: [...out.nodes, { ...n, id }] };
  }
  const added = f.nodes.map((n) => {
    const params: JsonObject = {};
    for (const [k, v] of Object.entries(n.params)) {
      const t = linkTarget(v);
      params[k] = t === undefined ? v : { node: renamed.get(t) ?? t };
    }
    const p = n.position;
    return { ...n, id: renamed.get(n.id)!, params, position: [p[0] + offset[0], p[1] + offset[1]] as Point };
  });
  const groups = f.groups.map((x) => ({ title: x.title, nodes: x.nodes.map((id) => renamed.get(id) ?? id) }));
  return {
    graph: {
      ...g,
      nodes: [...g.nodes, ...added],
      groups: [...g.groups, ...groups],
      output: g.nodes.length === 0 && added.length ? added[added.length - 1].id : g.output,
    },
    ids: added.map((n) => n.id),
  };
}

// Why `id` cannot name a node of g (other than the one it renames), or undefined.
export function idError(g: Graph, id: string, from?: string): string | undefined {
  if (id.trim() === "") return "a node id must not be empty";
  if (id !== from && g.nodes.some((n) => n.id === id)) return `there is a node "${id}" already`;
  return undefined;
}

// Renames a node: its connections, the output, its frames and its place follow.
export function renameNode(g: Graph, from: string, to: string): Graph {
  if (from === to) return g;
  const nodes = g.nodes.map((n) => {
    let params = n.params;
    for (const [k, v] of Object.entries(n.params)) {
      if (linkTarget(v) === from) {
        if (params === n.params) params = { ...n.params };
        params[k] = { node: to };
      }
    }
    const id = n.id === from ? to : n.id;
    return id === n.id && params === n.params ? n : { ...n, id, params };
  });
  return {
    ...g,
    nodes,
    output: g.output === from ? to : g.output,
    groups: g.groups.map((x) =>
      x.nodes.includes(from) ? { ...x, nodes: x.nodes.map((id) => (id === from ? to : id)) } : x,
    ),
  };
}

// A frame around the nodes; a node belongs to one frame at most, so they leave any other.
export function addGroup(g: Graph, ids: string[], title: string): Graph {
  const set = new Set(ids);
  const rest = g.groups
    .map((x) => ({ ...x, nodes: x.nodes.filter((id) => !set.has(id)) }))
    .filter((x) => x.nodes.length > 0);
  return { ...g, groups: [...rest, { title, nodes: [...ids] }] };
}

export function setGroupTitle(g: Graph, index: number, title: string): Graph {
  return { ...g, groups: g.groups.map((x, i) => (i === index ? { ...x, title } : x)) };
}

export function removeGroup(g: Graph, index: number): Graph {
  return { ...g, groups: g.groups.filter((_, i) => i !== index) };
}

export function addComment(g: Graph, text: string, at: Point): Graph {
  return { ...g, comments: [...g.comments, { text, at }] };
}

export function setComment(g: Graph, index: number, change: { text?: string; at?: Point }): Graph {
  return { ...g, comments: g.comments.map((c, i) => (i === index ? { ...c, ...change } : c)) };
}

export function removeComments(g: Graph, indices: Iterable<number>): Graph {
  const gone = new Set(indices);
  return { ...g, comments: g.comments.filter((_, i) => !gone.has(i)) };
}

// The frame's rectangle around its nodes' boxes, with room for the title above.
export function groupBounds(
  g: Graph,
  group: Group,
  size: (id: string) => { w: number; h: number },
  pad = 24,
  title = 28,
): { x: number; y: number; w: number; h: number } | undefined {
  const members = g.nodes.filter((n) => group.nodes.includes(n.id) && Number.isFinite(n.position[0]));
  if (!members.length) return undefined;
  let x0 = Infinity,
    y0 = Infinity,
    x1 = -Infinity,
    y1 = -Infinity;
  for (const n of members) {
    const s = size(n.id);
    x0 = Math.min(x0, n.position[0]);
    y0 = Math.min(y0, n.position[1]);
    x1 = Math.max(x1, n.position[0] + s.w);
    y1 = Math.max(y1, n.position[1] + s.h);
  }
  return { x: x0 - pad, y: y0 - pad - title, w: x1 - x0 + 2 * pad, h: y1 - y0 + 2 * pad + title };
}
