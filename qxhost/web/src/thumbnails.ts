// Which nodes' thumbnails an edit makes stale. A node's signature is a digest of what its output
// depends on:
// its own type and settings, the signatures of the nodes it reads (not their ids: renaming a node
// changes no picture), and the scene's settings that every node renders with. Positions, frames
// and comments are not in it, so moving things asks for no thumbnail. Thumbnails are kept by
// signature: an undo finds the old pictures again.
import { linkTarget, type Graph, type Json, type JsonObject } from "./scene";

// A 128-bit digest of the text, as 32 hex digits: four 32-bit multiply-xor hashes with different
// multipliers, each mixed at the end. Not for adversaries, only so that a node's signature has the
// same small size however deep and wide the graph above it is (text nested in text doubles at each
// node read twice).
export function digest(text: string): string {
  const mul = [0x01000193, 0x5bd1e995, 0x27d4eb2f, 0x165667b1];
  const h = [0x811c9dc5, 0x9e3779b9 ^ text.length, 0x85ebca6b, 0xc2b2ae35];
  for (let i = 0; i < text.length; ++i) {
    const c = text.charCodeAt(i);
    for (let k = 0; k < 4; ++k) h[k] = Math.imul(h[k] ^ c, mul[k]);
  }
  return h
    .map((x) => {
      x = Math.imul(x ^ (x >>> 16), 0x85ebca6b);
      x = Math.imul(x ^ (x >>> 13), 0xc2b2ae35);
      return ((x ^ (x >>> 16)) >>> 0).toString(16).padStart(8, "0");
    })
    .join("");
}

// The scene's top-level keys that change how any node renders.
const renderingKeys = ["format", "planet_radius", "render"];

export function signatures(g: Graph): Map<string, string> {
  const byId = new Map(g.nodes.map((n) => [n.id, n]));
  const top: JsonObject = {};
  for (const k of renderingKeys) if (k in g.top) top[k] = g.top[k];
  const shared = JSON.stringify(top);
  const out = new Map<string, string>();
  const visiting = new Set<string>();
  const sig = (id: string): string => {
    const known = out.get(id);
    if (known !== undefined) return known;
    const n = byId.get(id);
    // A missing node or a cycle: the scene does not load, and nothing is rendered.
    if (!n || visiting.has(id)) return digest(JSON.stringify(["missing", id]));
    visiting.add(id);
    const params: Record<string, Json> = {};
    for (const [k, v] of Object.entries(n.params)) {
      const t = linkTarget(v);
      params[k] = t === undefined ? v : { reads: sig(t) };
    }
    visiting.delete(id);
    const s = digest(JSON.stringify([n.type, params, n.curves, n.gradients, n.extra, shared]));
    out.set(id, s);
    return s;
  };
  for (const n of g.nodes) sig(n.id);
  return out;
}

export interface Thumbnail {
  url: string; // an object URL of the PNG
  png: string; // the PNG in base64, as the server sent it
  type: "color" | "double";
  range?: [number, number];
}

// Thumbnails by signature, the least recently used forgotten beyond `limit`. Thread contract: the
// page's one thread.
export class ThumbnailCache {
  private readonly map = new Map<string, Thumbnail>();
  constructor(
    private readonly limit = 400,
    private readonly forget: (t: Thumbnail) => void = () => undefined,
  ) {}

  get(key: string): Thumbnail | undefined {
    const t = this.map.get(key);
    if (t) {
      this.map.delete(key);
      this.map.set(key, t);
    }
    return t;
  }

  set(key: string, t: Thumbnail) {
    const old = this.map.get(key);
    if (old && old !== t) this.forget(old);
    this.map.delete(key);
    this.map.set(key, t);
    while (this.map.size > this.limit) {
      const [k, v] = this.map.entries().next().value as [string, Thumbnail];
      this.map.delete(k);
      this.forget(v);
    }
  }

  has(key: string): boolean {
    return this.map.has(key);
  }
}

// The nodes of g that have no thumbnail under their current signature (and view), in g's order.
export function staleNodes(g: Graph, sigs: Map<string, string>, has: (key: string) => boolean, view: string): string[] {
  return g.nodes.filter((n) => !has(thumbKey(sigs.get(n.id)!, view))).map((n) => n.id);
}

export function thumbKey(signature: string, view: string): string {
  return view + "\n" + signature;
}
