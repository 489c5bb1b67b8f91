// The small input widgets of the node panel. Each commits a value through onChange; `merge` names
// edits that belong together (a slider drag), so that undo takes them back in one step.
import { useState } from "react";
import { fromNumber, toNumber } from "./catalog";
import type { Json } from "./scene";

export function formatNumber(x: number): string {
  if (Number.isNaN(x)) return "nan";
  if (x === Infinity) return "inf";
  if (x === -Infinity) return "-inf";
  return String(x);
}

// The number a field's text means, or undefined for text that is none (an int field takes only
// integers).
export function parseNumber(text: string, integer: boolean): number | undefined {
  const t = text.trim().toLowerCase();
  let x: number;
  if (t === "nan") x = NaN;
  else if (t === "inf" || t === "+inf") x = Infinity;
  else if (t === "-inf") x = -Infinity;
  else if (t === "" || !/^[-+]?(\d+\.?\d*|\.\d+)(e[-+]?\d+)?$/.test(t)) return undefined;
  else x = Number(t);
  if (integer && !(Number.isInteger(x) && x >= -2147483648 && x <= 2147483647)) return undefined;
  return x;
}

interface NumberFieldProps {
  value: number;
  integer?: boolean;
  name?: string;
  title?: string;
  onChange: (x: number) => void;
}

// A text field for one number: commits on Enter or when it loses focus; text that is no number
// (or no integer for an int) is marked and not committed.
export function NumberField({ value, integer = false, name, title, onChange }: NumberFieldProps) {
  const [text, setText] = useState(formatNumber(value));
  // A new value (another stop chosen, an undo) replaces the text in the same render, not in an
  // effect after it: typed into in between, the field would keep the old text's characters.
  const [shown, setShown] = useState(value);
  if (!Object.is(shown, value)) {
    setShown(value);
    setText(formatNumber(value));
  }
  const parsed = parseNumber(text, integer);
  const commit = () => {
    if (parsed !== undefined && !Object.is(parsed, value)) onChange(parsed);
  };
  return (
    <input
      className={"num" + (parsed === undefined ? " invalid" : "")}
      name={name}
      title={
        title ?? (parsed === undefined ? (integer ? "an integer, please" : "a number, nan, inf or -inf") : undefined)
      }
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === "Enter") commit();
        if (e.key === "Escape") setText(formatNumber(value));
      }}
    />
  );
}

export function Slider(props: {
  value: number;
  range: [number, number];
  integer: boolean;
  onChange: (x: number) => void;
}) {
  const [lo, hi] = props.range;
  return (
    <input
      type="range"
      min={lo}
      max={hi}
      step={props.integer ? 1 : (hi - lo) / 1000}
      value={Number.isFinite(props.value) ? props.value : lo}
      onChange={(e) => props.onChange(Number(e.target.value))}
    />
  );
}

// Components in 0..1 as #rrggbb, for the browser's colour picker (values outside are clamped for
// the swatch only).
export function toHex(rgb: number[]): string {
  return (
    "#" +
    rgb
      .slice(0, 3)
      .map((c) => {
        const v = Number.isFinite(c) ? Math.round(Math.min(1, Math.max(0, c)) * 255) : 0;
        return v.toString(16).padStart(2, "0");
      })
      .join("")
  );
}

export function fromHex(hex: string): [number, number, number] {
  const n = parseInt(hex.slice(1), 16);
  return [((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255];
}

const componentNames = ["x", "y", "z", "w"];
const colorNames = ["r", "g", "b"];

// A vector or colour parameter: one field per component, and a picker for colours.
export function VectorField(props: {
  value: Json;
  size: number;
  color: boolean;
  name: string;
  onChange: (v: Json) => void;
}) {
  const arr = Array.isArray(props.value) ? props.value : [];
  const xs = Array.from({ length: props.size }, (_, i) => toNumber(arr[i]));
  const set = (i: number, x: number) => props.onChange(xs.map((v, k) => fromNumber(k === i ? x : v)));
  const labels = props.color ? colorNames : componentNames;
  return (
    <span className="vector">
      {xs.map((x, i) => (
        <label key={i} className="component">
          <span>{labels[i]}</span>
          <NumberField value={x} name={`${props.name}.${labels[i]}`} onChange={(v) => set(i, v)} />
        </label>
      ))}
      {props.color && (
        <input
          type="color"
          value={toHex(xs)}
          onChange={(e) => props.onChange(fromHex(e.target.value).map(fromNumber))}
        />
      )}
    </span>
  );
}
