// A gradient's editor: the colour bar with a marker per stop (drag to move, double-click the bar
// to add a stop), and the chosen stop's position and colour.
import { useRef, useState } from "react";
import type { CatalogGradient } from "./catalog";
import { fromNumber } from "./catalog";
import { addStop, colorAt, gradientStops, moveStop, removePoint, type Stop } from "./curves";
import type { Json } from "./scene";
import { fromHex, NumberField, toHex } from "./widgets";

export function GradientEditor(props: {
  gradient: CatalogGradient;
  value: Json | undefined;
  name: string;
  onChange: (v: Json, merge?: string) => void;
}) {
  const stops = gradientStops(props.gradient, props.value);
  const [selected, setSelected] = useState(0);
  const sel = Math.min(selected, stops.length - 1);
  const frozen = useRef<[number, number] | null>(null);
  const ts = stops.map((s) => s[0]).filter(Number.isFinite);
  let [t0, t1] = frozen.current ?? [Math.min(...ts), Math.max(...ts)];
  if (!(t1 - t0 > 1e-12)) [t0, t1] = [t0 - 0.5, t0 + 0.5];
  const span = t1 - t0;
  const write = (next: Stop[], merge?: string) =>
    props.onChange(
      next.map((s) => s.map(fromNumber)),
      merge,
    );
  const tAt = (clientX: number, el: Element) => {
    const r = el.getBoundingClientRect();
    return t0 + ((clientX - r.left) / r.width) * span;
  };
  const css = Array.from({ length: 33 }, (_, k) => {
    const t = t0 + (span * k) / 32;
    return `${toHex(colorAt(stops, t))} ${(k / 32) * 100}%`;
  }).join(", ");
  const setColor = (i: number, rgb: number[]) =>
    write(stops.map((s, k) => (k === i ? ([s[0], rgb[0], rgb[1], rgb[2]] as Stop) : s)));
  const s = stops[sel];
  return (
    <div className="gradient-editor" data-gradient={props.name}>
      <div
        className="gradient-bar"
        style={{ background: `linear-gradient(to right, ${css})` }}
        onDoubleClick={(e) => {
          const t = tAt(e.clientX, e.currentTarget);
          const next = addStop(stops, t);
          write(next);
          setSelected(next.findIndex((x) => x[0] === t));
        }}
      />
      <div className="gradient-stops">
        {stops.map((st, i) => (
          <div
            key={i}
            className={"stop" + (i === sel ? " selected" : "")}
            data-stop={i}
            style={{ left: `${((st[0] - t0) / span) * 100}%`, background: toHex([st[1], st[2], st[3]]) }}
            onPointerDown={(e) => {
              if (e.button !== 0) return; // only the main button drags a stop
              setSelected(i);
              frozen.current = [t0, t1];
              (e.target as Element).setPointerCapture(e.pointerId);
            }}
            onPointerMove={(e) => {
              if (!frozen.current || !(e.target as Element).hasPointerCapture(e.pointerId)) return;
              const bar = (e.target as Element).parentElement!;
              write(moveStop(stops, i, tAt(e.clientX, bar), span), `stop-drag:${props.name}:${i}`);
            }}
            onPointerUp={() => (frozen.current = null)}
          />
        ))}
      </div>
      <div className="stop-fields">
        stop {sel + 1} of {stops.length}: t{" "}
        <NumberField value={s[0]} name={`${props.name}.t`} onChange={(t) => write(moveStop(stops, sel, t, span))} />
        {["r", "g", "b"].map((c, k) => (
          <label key={c} className="component">
            <span>{c}</span>
            <NumberField
              value={s[k + 1]}
              name={`${props.name}.${c}`}
              onChange={(x) =>
                setColor(
                  sel,
                  [0, 1, 2].map((j) => (j === k ? x : s[j + 1])),
                )
              }
            />
          </label>
        ))}
        <input
          type="color"
          value={toHex([s[1], s[2], s[3]])}
          onChange={(e) => setColor(sel, fromHex(e.target.value))}
        />
        <button disabled={stops.length <= 1} onClick={() => write(removePoint(stops, sel))} title="remove this stop">
          ✕
        </button>
      </div>
      <div className="hint">double-click the bar adds a stop; drag a marker to move it</div>
    </div>
  );
}
