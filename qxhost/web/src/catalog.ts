// The catalogue of node types as the server's /api/catalog gives it (qxhost info --json).
import type { Json } from "./scene";

export interface CatalogEntry {
  value: number;
  label: string;
}

export interface CatalogParam {
  index: number;
  name: string;
  key: string;
  aliases: string[];
  type: "int" | "double" | "Vec3d" | "Vec4d" | "Color";
  default: Json;
  range: [number | string, number | string] | null;
  pluggable: boolean;
  widgetKind: number | null;
  entries: CatalogEntry[] | null;
  text: string;
}

export interface CatalogCurve {
  index: number;
  caption: string;
  channels: number;
  inputRange: [number, number];
  points: [number, number][][];
  input: string;
  text: string;
}

export interface CatalogGradient {
  index: number;
  caption: string;
  stops: [number, number, number, number][];
  text: string;
}

export interface CatalogNode {
  typeId: string;
  name: string;
  factoryName: string;
  origin: "module" | "host";
  category: string;
  summary: string;
  natural: string;
  params: CatalogParam[];
  curves: CatalogCurve[];
  gradients: CatalogGradient[];
  notes: string[];
}

export interface Catalog {
  format: number;
  outputTypes: string[];
  nodes: CatalogNode[];
}

// A number of the catalogue or a scene, where "nan", "inf" and "-inf" stand for what JSON cannot
// write.
export function toNumber(v: Json | undefined): number {
  if (typeof v === "number") return v;
  if (v === "nan") return NaN;
  if (v === "inf") return Infinity;
  if (v === "-inf") return -Infinity;
  return NaN;
}

// A number as a scene writes it.
export function fromNumber(x: number): Json {
  if (Number.isNaN(x)) return "nan";
  if (x === Infinity) return "inf";
  if (x === -Infinity) return "-inf";
  return x;
}

// The parameter's finite range, if it has one (a slider then fits it).
export function finiteRange(p: CatalogParam): [number, number] | undefined {
  if (!p.range) return undefined;
  const lo = toNumber(p.range[0]);
  const hi = toNumber(p.range[1]);
  return Number.isFinite(lo) && Number.isFinite(hi) && lo < hi ? [lo, hi] : undefined;
}
