// The preview: the equirectangular map, the globe of the same render, and the plane. Re-rendered
// whenever the scene text changes (coarse, then fine); the value under the cursor comes from
// /api/probe, the range of a double output from the render's X-Qx-Range. The globe's relief is
// the planet mesh of /api/mesh, fetched when the scene text or the height scale changes.
import { useEffect, useMemo, useRef, useState } from "react";
import { api, ApiError, type MeshAnswer, type Probe, type Projection } from "./api";
import { Globe, type Window4 } from "./Globe";
import { pageChannel, Renderer, takeSeq, toBase64, type PreviewResult, type Stage } from "./preview";
import { isObject, type JsonObject } from "./scene";
import type { ThumbnailHook } from "./useThumbnails";

type Tab = "map" | "globe" | "plane";

// What the page exposes of its last renders, for scripts and the browser test.
export interface PreviewHook {
  stage: "coarse" | "fine";
  seq: number;
  width: number;
  height: number;
  projection: Projection;
  text: string;
  png: string;
  range: [number, number] | null;
}

// The relief mesh the globe shows: its vertex count and the scene text it is of.
export interface ReliefHook {
  vertices: number;
  text: string;
  heightScale: number;
}

declare global {
  interface Window {
    __qx?: { preview: Partial<Record<Projection, PreviewHook>>; thumbnails?: ThumbnailHook; relief?: ReliefHook };
  }
}

// The relief's subdivision: 92162 vertices, about as quick to make as the fine preview.
const reliefSubdivision = 96;

function numbers(v: unknown, n: number): number[] | undefined {
  return Array.isArray(v) && v.length === n && v.every((x) => typeof x === "number") ? (v as number[]) : undefined;
}

// The plane's stages: the extent's aspect, within 1:4 and 4:1.
export function planeStages(render: JsonObject): Stage[] {
  const e = numbers(render.extent, 4);
  const aspect = e && e[3] !== e[1] ? Math.min(4, Math.max(0.25, Math.abs((e[2] - e[0]) / (e[3] - e[1])))) : 1;
  const fine =
    aspect >= 1 ? { width: 512, height: Math.round(512 / aspect) } : { width: Math.round(512 * aspect), height: 512 };
  return [{ width: Math.max(1, Math.round(fine.width / 4)), height: Math.max(1, Math.round(fine.height / 4)) }, fine];
}

const sphereStages: Stage[] = [
  { width: 128, height: 64 },
  { width: 512, height: 256 },
];

function formatValue(p: Probe): string {
  if (!p.position) return "outside the map";
  const v = Array.isArray(p.value)
    ? `(${p.value.map((x) => x.toPrecision(6)).join(", ")})`
    : Number(p.value).toPrecision(6);
  return `${p.type} ${v} at (${p.position.map((x) => x.toPrecision(5)).join(", ")})`;
}

// The tab a scene opens on: the projection its render settings name, so that the first preview is
// what `qxhost render` writes.
export function initialTab(render: JsonObject): Tab {
  return render.projection === "plane" ? "plane" : "map";
}

export function Preview(props: {
  text: string;
  valid: boolean;
  render: JsonObject;
  // The node shown instead of the scene's output, if any, and the pixel type to show it in (its
  // natural type; none: the scene's own settings).
  viewing?: string | null;
  type?: "color" | "double";
  onBack?: () => void;
}) {
  const [tab, setTab] = useState<Tab>(() => initialTab(props.render));
  const projection: Projection = tab === "plane" ? "plane" : "sphere";
  const [results, setResults] = useState<Partial<Record<Projection, PreviewResult & { url: string }>>>({});
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [probe, setProbe] = useState<string>("");
  const stages = useMemo(
    () => (projection === "plane" ? planeStages(props.render) : sphereStages),
    [projection, props.render],
  );

  const renderers = useRef<Partial<Record<Projection, Renderer>>>({});
  const rendererFor = (p: Projection) =>
    (renderers.current[p] ??= new Renderer(
      `preview-${p}`,
      (r) => {
        setError(null);
        const url = URL.createObjectURL(new Blob([r.png], { type: "image/png" }));
        setResults((old) => {
          const prev = old[p];
          if (prev) URL.revokeObjectURL(prev.url);
          return { ...old, [p]: { ...r, url } };
        });
        if (r.stage === "fine") setBusy(false);
        window.__qx ??= { preview: {} };
        window.__qx.preview[p] = {
          stage: r.stage,
          seq: r.seq,
          width: r.request.width,
          height: r.request.height,
          projection: p,
          text: r.request.text,
          png: toBase64(r.png),
          range: r.range,
        };
      },
      (m) => {
        setBusy(false);
        setError(m);
      },
    ));

  useEffect(() => {
    if (!props.valid) return;
    setBusy(true);
    // A short pause lets a burst of edits (typing, dragging) end in one render.
    const region = props.type ? { type: props.type } : {};
    const t = setTimeout(() => void rendererFor(projection).render(props.text, projection, stages, region), 25);
    return () => clearTimeout(t);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.text, props.valid, props.type, projection, stages]);

  useEffect(() => () => Object.values(renderers.current).forEach((r) => r?.cancel()), []);

  const [relief, setRelief] = useState(false);
  const [heightScale, setHeightScale] = useState(50);
  const [mesh, setMesh] = useState<(MeshAnswer & { text: string; heightScale: number }) | null>(null);
  const showRelief = tab === "globe" && relief;
  useEffect(() => {
    if (!showRelief || !props.valid) return;
    const controller = new AbortController();
    const text = props.text;
    const t = setTimeout(() => {
      const request = { text, subdivision: reliefSubdivision, height_scale: heightScale };
      api
        .mesh({ ...request, channel: pageChannel("mesh"), seq: takeSeq() }, controller.signal)
        .then((m) => !controller.signal.aborted && setMesh({ ...m, text, heightScale }))
        .catch((e) => {
          if (!controller.signal.aborted && !(e instanceof ApiError && e.status === 409)) setError(e.message);
        });
    }, 25);
    return () => {
      clearTimeout(t);
      controller.abort();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.text, props.valid, showRelief, heightScale]);

  const probing = useRef<{ controller: AbortController | null; seq: number }>({ controller: null, seq: 0 });
  const probeAt = (fx: number, fy: number) => {
    const r = results[projection];
    if (!r) return;
    const { width, height } = stages[stages.length - 1];
    const x = Math.min(width - 1, Math.max(0, Math.floor(fx * width)));
    const y = Math.min(height - 1, Math.max(0, Math.floor(fy * height)));
    probing.current.controller?.abort();
    const controller = new AbortController();
    probing.current.controller = controller;
    const seq = ++probing.current.seq;
    api
      .probe(
        {
          text: props.text,
          projection,
          width,
          height,
          x,
          y,
          type: props.type,
          channel: pageChannel("probe"),
          seq,
        },
        controller.signal,
      )
      .then((p) => !controller.signal.aborted && setProbe(`pixel (${x}, ${y}): ${formatValue(p)}`))
      .catch(() => undefined);
  };

  const r = results[projection];
  const render = props.render;
  const win = (numbers(render.window, 4) as Window4 | undefined) ?? [-180, -90, 180, 90];
  return (
    <div className="preview">
      <div className="tabs">
        {(["map", "globe", "plane"] as Tab[]).map((t) => (
          <button key={t} className={t === tab ? "active" : ""} data-tab={t} onClick={() => setTab(t)}>
            {t}
          </button>
        ))}
        {tab === "globe" && (
          <label className="relief" title="the planet mesh, displaced by the output read as a height">
            <input id="relief" type="checkbox" checked={relief} onChange={(e) => setRelief(e.target.checked)} />
            relief ×
            <input
              id="relief-scale"
              type="number"
              step="any"
              value={heightScale}
              disabled={!relief}
              title="the height's factor, in the planet radius's units"
              onChange={(e) => Number.isFinite(e.target.valueAsNumber) && setHeightScale(e.target.valueAsNumber)}
            />
          </label>
        )}
        <span className="preview-status">
          {busy ? "rendering…" : r ? `${r.request.width}×${r.request.height} in ${r.ms} ms` : ""}
        </span>
      </div>
      {props.viewing && (
        <div className="viewing" id="preview-viewing">
          showing node <strong>{props.viewing}</strong>, not the output{" "}
          <button id="view-output" onClick={props.onBack}>
            back to the output
          </button>
        </div>
      )}
      <div className="preview-view">
        {tab === "globe" ? (
          <Globe
            url={results.sphere?.url ?? null}
            window={win}
            onHover={(u, v) => probeAt(u, 1 - v)}
            relief={showRelief ? mesh : null}
            onRelief={(vertices, e) => {
              if (vertices === null) return setError(e ?? null);
              window.__qx ??= { preview: {} };
              if (mesh) window.__qx.relief = { vertices, text: mesh.text, heightScale: mesh.heightScale };
            }}
          />
        ) : (
          r && (
            <img
              id="preview-image"
              className={"preview-image " + projection}
              src={r.url}
              data-stage={r.stage}
              data-seq={r.seq}
              alt={`${projection} preview`}
              onMouseMove={(e) => {
                const b = e.currentTarget.getBoundingClientRect();
                probeAt((e.clientX - b.left) / b.width, (e.clientY - b.top) / b.height);
              }}
            />
          )
        )}
        {!props.valid && <div className="preview-overlay">the scene does not load: see the message</div>}
      </div>
      {error && <div className="error">{error}</div>}
      <div className="preview-info">
        {r?.range && (
          <span className="range" title="the range the double output was mapped from">
            range {r.range[0]} … {r.range[1]}
          </span>
        )}
        <span className="probe">{probe}</span>
      </div>
    </div>
  );
}

export function renderSettings(top: JsonObject): JsonObject {
  return isObject(top.render) ? top.render : {};
}
