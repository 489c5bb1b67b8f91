// The client of qxhost serve's API. The token comes from the page address's fragment
// (#token=...), which the browser never sends; every API call carries it in X-Qx-Token.
import type { Catalog } from "./catalog";

export function tokenFromHash(hash: string): string {
  const m = /(?:^#|&)token=([0-9a-fA-F]+)/.exec(hash);
  return m ? m[1] : "";
}

const token = typeof location === "undefined" ? "" : tokenFromHash(location.hash);

// An answer other than 2xx: the server's one-line message and the status.
export class ApiError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}

async function call(path: string, body?: unknown, signal?: AbortSignal): Promise<Response> {
  const headers: Record<string, string> = { "X-Qx-Token": token };
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const r = await fetch(path, {
    method: body === undefined ? "GET" : "POST",
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
    signal,
  });
  if (!r.ok) {
    let message = `${r.status} ${r.statusText}`;
    try {
      const j = (await r.json()) as { error?: string };
      if (j.error) message = j.error;
    } catch {
      // not JSON: the status line says it
    }
    throw new ApiError(message, r.status);
  }
  return r;
}

async function json<T>(path: string, body?: unknown, signal?: AbortSignal): Promise<T> {
  return (await (await call(path, body, signal)).json()) as T;
}

export interface SceneFile {
  name: string;
  folder: string;
  text: string;
}

export type Validation =
  { ok: true; warnings: string[] } | { ok: false; error: string; path: string; node: string | null };

export type Projection = "sphere" | "plane" | "cube";

export interface RenderRequest {
  text: string;
  projection: Projection;
  width: number;
  height: number;
  channel?: string;
  seq?: number;
  [region: string]: unknown;
}

export interface Rendered {
  png: Uint8Array<ArrayBuffer>;
  range: [number, number] | null;
  ms: number;
  request: RenderRequest;
}

export interface Probe {
  position: [number, number, number] | null;
  value?: number | [number, number, number];
  type?: "double" | "color";
}

// Numbers as the server writes them in X-Qx-Range ("LO,HI"; also nan and inf).
export function parseRange(header: string | null): [number, number] | null {
  if (!header) return null;
  const parts = header.split(",");
  if (parts.length !== 2) return null;
  const num = (s: string) => {
    const t = s.trim();
    if (/^[-+]?inf(inity)?$/i.test(t)) return t.startsWith("-") ? -Infinity : Infinity;
    return Number(t);
  };
  return [num(parts[0]), num(parts[1])];
}

export interface ThumbnailRequest {
  text: string;
  nodes: string[];
  projection: Projection;
  width: number;
  height: number;
  channel?: string;
  seq?: number;
}

export interface ThumbnailAnswer {
  node: string;
  type: "color" | "double";
  png: string; // base64
  range?: [number, number];
}

export interface MeshRequest {
  text: string;
  subdivision: number;
  height_scale: number;
  channel?: string;
  seq?: number;
}

// The planet mesh (.glb) and the planet radius its positions are in.
export interface MeshAnswer {
  glb: ArrayBuffer;
  radius: number;
}

export const api = {
  catalog: () => json<Catalog>("/api/catalog"),
  scene: () => json<SceneFile>("/api/scene"),
  // `name`: what the loader's messages call the scene (a file opened from elsewhere, say).
  validate: (text: string, signal?: AbortSignal, name?: string) =>
    json<Validation>("/api/validate", name === undefined ? { text } : { text, name }, signal),
  // `rendered`: the nodes the server rendered; it had the others' pictures from before.
  thumbnails: (req: ThumbnailRequest, signal?: AbortSignal) =>
    json<{ thumbnails: ThumbnailAnswer[]; rendered: string[] }>("/api/thumbnails", req, signal),
  render: async (req: RenderRequest, signal?: AbortSignal): Promise<Rendered> => {
    const r = await call("/api/render", req, signal);
    const png = new Uint8Array(await r.arrayBuffer());
    return {
      png,
      range: parseRange(r.headers.get("X-Qx-Range")),
      ms: Number(r.headers.get("X-Qx-Render-Ms") ?? NaN),
      request: req,
    };
  },
  probe: (req: RenderRequest & { x: number; y: number }, signal?: AbortSignal) =>
    json<Probe>("/api/probe", req, signal),
  mesh: async (req: MeshRequest, signal?: AbortSignal): Promise<MeshAnswer> => {
    const r = await call("/api/mesh", req, signal);
    return { glb: await r.arrayBuffer(), radius: Number(r.headers.get("X-Qx-Radius")) };
  },
  save: (text: string, name?: string) =>
    json<{ name: string; path: string }>("/api/save", name === undefined ? { text } : { text, name }),
};
