// Curves and gradients as the scene writes them, and the edits of their points. Pure functions:
// the editors call them and write the result back.
import type { CatalogCurve, CatalogGradient } from "./catalog";
import { toNumber } from "./catalog";
import { isObject, type Json } from "./scene";

export type CurvePoint = [number, number];
export type Stop = [number, number, number, number];

export const channelNames = ["red", "green", "blue"];

function toPoints(v: Json | undefined): CurvePoint[] | undefined {
  if (!Array.isArray(v)) return undefined;
  return v.map((p) => (Array.isArray(p) ? [toNumber(p[0]), toNumber(p[1])] : [NaN, NaN]));
}

// A curve's channels: the scene's points where it sets them, else the catalogue's defaults.
export function curveChannels(c: CatalogCurve, value: Json | undefined): CurvePoint[][] {
  const defaults = c.points.map((ch) => ch.map(([x, y]) => [x, y] as CurvePoint));
  if (c.channels === 1) return [toPoints(value) ?? defaults[0]];
  const o = isObject(value) ? value : {};
  return channelNames.map((n, i) => toPoints(o[n]) ?? defaults[i]);
}

// The channels as a scene writes them: a list of points, or {red, green, blue}.
export function curveValue(c: CatalogCurve, channels: CurvePoint[][]): Json {
  if (c.channels === 1) return channels[0];
  return Object.fromEntries(channelNames.map((n, i) => [n, channels[i]]));
}

// The least gap kept between neighbouring x (or t): points must ascend strictly.
function minGap(span: number): number {
  return Math.max(span, 1e-9) * 1e-6;
}

// Point i moved to (x, y), its x kept strictly between its neighbours'.
export function movePoint(points: CurvePoint[], i: number, x: number, y: number, span: number): CurvePoint[] {
  const gap = minGap(span);
  const lo = i > 0 ? points[i - 1][0] + gap : -Infinity;
  const hi = i < points.length - 1 ? points[i + 1][0] - gap : Infinity;
  const out = points.slice();
  out[i] = [Math.min(hi, Math.max(lo, x)), y];
  return out;
}

// A point added at (x, y) in its place by x; none where a point has that x already.
export function addPoint(points: CurvePoint[], x: number, y: number): CurvePoint[] {
  if (points.some((p) => p[0] === x)) return points;
  return [...points, [x, y] as CurvePoint].sort((a, b) => a[0] - b[0]);
}

// Point i removed; the last point stays (one point makes a constant, none is no curve).
export function removePoint<T>(points: T[], i: number): T[] {
  return points.length <= 1 ? points : points.filter((_, k) => k !== i);
}

export function gradientStops(g: CatalogGradient, value: Json | undefined): Stop[] {
  if (!Array.isArray(value)) return g.stops.map((s) => [...s] as Stop);
  return value.map((s) => {
    const a = Array.isArray(s) ? s : [];
    return [toNumber(a[0]), toNumber(a[1]), toNumber(a[2]), toNumber(a[3])];
  });
}

// Stop i at t, kept strictly between its neighbours.
export function moveStop(stops: Stop[], i: number, t: number, span: number): Stop[] {
  const gap = minGap(span);
  const lo = i > 0 ? stops[i - 1][0] + gap : -Infinity;
  const hi = i < stops.length - 1 ? stops[i + 1][0] - gap : Infinity;
  const out = stops.slice();
  out[i] = [Math.min(hi, Math.max(lo, t)), stops[i][1], stops[i][2], stops[i][3]];
  return out;
}

// The colour the gradient gives at t: linear between stops, the end colours beyond them.
export function colorAt(stops: Stop[], t: number): [number, number, number] {
  if (!stops.length) return [0, 0, 0];
  if (t <= stops[0][0]) return [stops[0][1], stops[0][2], stops[0][3]];
  for (let i = 1; i < stops.length; ++i) {
    const a = stops[i - 1];
    const b = stops[i];
    if (t <= b[0]) {
      const f = (t - a[0]) / (b[0] - a[0]);
      return [a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f, a[3] + (b[3] - a[3]) * f];
    }
  }
  const z = stops[stops.length - 1];
  return [z[1], z[2], z[3]];
}

// A stop added at t with the colour the gradient has there; none where a stop has that t.
export function addStop(stops: Stop[], t: number): Stop[] {
  if (stops.some((s) => s[0] === t)) return stops;
  return [...stops, [t, ...colorAt(stops, t)] as Stop].sort((a, b) => a[0] - b[0]);
}
