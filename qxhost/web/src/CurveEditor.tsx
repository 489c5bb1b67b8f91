// A curve's editor: drag a point, double-click to add one, right-click a point to remove it, one
// channel at a time for colour curves; the chosen point's numbers below.
import { useRef, useState } from "react";
import type { CatalogCurve } from "./catalog";
import { addPoint, channelNames, curveChannels, curveValue, movePoint, removePoint, type CurvePoint } from "./curves";
import type { Json } from "./scene";
import { NumberField } from "./widgets";

const W = 300;
const H = 160;
const PAD = 10;
const channelColors = ["#e55", "#5c5", "#59f"];

function bounds(pts: CurvePoint[][], inputRange: [number, number]) {
  const xs = [...inputRange, ...pts.flat().map((p) => p[0])].filter(Number.isFinite);
  const ys = pts
    .flat()
    .map((p) => p[1])
    .filter(Number.isFinite);
  let [x0, x1] = [Math.min(...xs), Math.max(...xs)];
  let [y0, y1] = ys.length ? [Math.min(...ys), Math.max(...ys)] : [0, 1];
  if (x1 - x0 < 1e-12) [x0, x1] = [x0 - 0.5, x1 + 0.5];
  if (y1 - y0 < 1e-12) [y0, y1] = [y0 - 0.5, y1 + 0.5];
  const py = (y1 - y0) * 0.1;
  return { x0, x1, y0: y0 - py, y1: y1 + py };
}

// The curve beyond its first and last points, to the view's edges: it continues its end segments
// (one point is a constant).
function ends(pts: CurvePoint[], x0: number, x1: number): [CurvePoint, CurvePoint][] {
  const n = pts.length;
  const slope = (a: CurvePoint, z: CurvePoint) => (z[1] - a[1]) / (z[0] - a[0]);
  const left = n > 1 ? slope(pts[0], pts[1]) : 0;
  const right = n > 1 ? slope(pts[n - 2], pts[n - 1]) : 0;
  const [first, last] = [pts[0], pts[n - 1]];
  return [
    [[x0, first[1] + (x0 - first[0]) * left], first],
    [last, [x1, last[1] + (x1 - last[0]) * right]],
  ];
}

export function CurveEditor(props: {
  curve: CatalogCurve;
  value: Json | undefined;
  name: string;
  onChange: (v: Json, merge?: string) => void;
}) {
  const { curve } = props;
  const channels = curveChannels(curve, props.value);
  const [channel, setChannel] = useState(0);
  const [selected, setSelected] = useState(0);
  // The view's bounds are kept while dragging, so that the point does not run away from the mouse.
  const frozen = useRef<ReturnType<typeof bounds> | null>(null);
  const b = frozen.current ?? bounds(channels, curve.inputRange);
  const sx = (x: number) => PAD + ((x - b.x0) / (b.x1 - b.x0)) * (W - 2 * PAD);
  const sy = (y: number) => H - PAD - ((y - b.y0) / (b.y1 - b.y0)) * (H - 2 * PAD);
  const fromScreen = (e: { clientX: number; clientY: number }, svg: SVGSVGElement): CurvePoint => {
    const r = svg.getBoundingClientRect();
    const px = ((e.clientX - r.left) / r.width) * W;
    const py = ((e.clientY - r.top) / r.height) * H;
    return [
      b.x0 + ((px - PAD) / (W - 2 * PAD)) * (b.x1 - b.x0),
      b.y0 + ((H - PAD - py) / (H - 2 * PAD)) * (b.y1 - b.y0),
    ];
  };
  const pts = channels[channel];
  const sel = Math.min(selected, pts.length - 1);
  const write = (next: CurvePoint[], merge?: string) => {
    const all = channels.slice();
    all[channel] = next;
    props.onChange(curveValue(curve, all), merge);
  };
  const span = b.x1 - b.x0;
  return (
    <div className="curve-editor" data-curve={props.name}>
      {curve.channels === 3 && (
        <div className="tabs small">
          {channelNames.map((n, i) => (
            <button key={n} className={i === channel ? "active" : ""} onClick={() => setChannel(i)}>
              {n}
            </button>
          ))}
        </div>
      )}
      <svg
        viewBox={`0 0 ${W} ${H}`}
        width={W}
        height={H}
        onDoubleClick={(e) => {
          const [x, y] = fromScreen(e, e.currentTarget);
          const next = addPoint(pts, x, y);
          write(next);
          setSelected(next.findIndex((p) => p[0] === x));
        }}
      >
        <rect x={0} y={0} width={W} height={H} className="curve-bg" />
        {b.y0 < 0 && b.y1 > 0 && <line x1={0} x2={W} y1={sy(0)} y2={sy(0)} className="axis" />}
        {channels.map((c, ci) =>
          ci === channel ? null : (
            <polyline
              key={ci}
              points={c.map((p) => `${sx(p[0])},${sy(p[1])}`).join(" ")}
              className="curve-other"
              stroke={channelColors[ci]}
            />
          ),
        )}
        {ends(pts, b.x0, b.x1).map(([a, z], k) => (
          <line key={k} x1={sx(a[0])} y1={sy(a[1])} x2={sx(z[0])} y2={sy(z[1])} className="curve-end" />
        ))}
        <polyline
          points={pts.map((p) => `${sx(p[0])},${sy(p[1])}`).join(" ")}
          className="curve-line"
          stroke={curve.channels === 3 ? channelColors[channel] : "#ddd"}
        />
        {pts.map((p, i) => (
          <circle
            key={i}
            cx={sx(p[0])}
            cy={sy(p[1])}
            r={i === sel ? 6 : 4.5}
            className={"curve-point" + (i === sel ? " selected" : "")}
            onPointerDown={(e) => {
              e.stopPropagation();
              // Only the main button drags: a right click removes the point, and a drag it started
              // would write the old points back at the next move.
              if (e.button !== 0) return;
              setSelected(i);
              frozen.current = b;
              (e.target as Element).setPointerCapture(e.pointerId);
            }}
            onPointerMove={(e) => {
              if (!frozen.current || !(e.target as Element).hasPointerCapture(e.pointerId)) return;
              const svg = (e.target as SVGElement).ownerSVGElement!;
              const [x, y] = fromScreen(e, svg);
              write(movePoint(pts, i, x, y, span), `curve-drag:${props.name}:${channel}:${i}`);
            }}
            onPointerUp={() => (frozen.current = null)}
            onContextMenu={(e) => {
              e.preventDefault();
              write(removePoint(pts, i));
            }}
          />
        ))}
      </svg>
      <div className="curve-fields">
        point {sel + 1} of {pts.length}: x{" "}
        <NumberField value={pts[sel][0]} onChange={(x) => write(movePoint(pts, sel, x, pts[sel][1], span))} /> y{" "}
        <NumberField value={pts[sel][1]} onChange={(y) => write(movePoint(pts, sel, pts[sel][0], y, span))} />
        <button disabled={pts.length <= 1} onClick={() => write(removePoint(pts, sel))} title="remove this point">
          ✕
        </button>
      </div>
      <div className="hint">double-click adds a point, right-click removes one</div>
    </div>
  );
}
