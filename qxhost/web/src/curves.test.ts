import { describe, expect, it } from "vitest";
import type { CatalogCurve, CatalogGradient } from "./catalog";
import {
  addPoint,
  addStop,
  colorAt,
  curveChannels,
  curveValue,
  gradientStops,
  movePoint,
  moveStop,
  removePoint,
  type CurvePoint,
  type Stop,
} from "./curves";
import { fromHex, parseNumber, toHex } from "./widgets";

const mono: CatalogCurve = {
  index: 0,
  caption: "W1",
  channels: 1,
  inputRange: [0, 1],
  points: [
    [
      [0, 0],
      [1, 1],
    ],
  ],
  input: "",
  text: "",
};
const rgb: CatalogCurve = { ...mono, caption: "Curve", channels: 3, points: [[[0, 0]], [[0, 0.5]], [[0, 1]]] };

describe("curves", () => {
  it("take the scene's channels where given and the defaults elsewhere", () => {
    expect(curveChannels(mono, undefined)).toEqual([
      [
        [0, 0],
        [1, 1],
      ],
    ]);
    expect(curveChannels(mono, [[0.5, "inf"]])).toEqual([[[0.5, Infinity]]]);
    const ch = curveChannels(rgb, {
      green: [
        [0, 2],
        [1, 3],
      ],
    });
    expect(ch).toEqual([
      [[0, 0]],
      [
        [0, 2],
        [1, 3],
      ],
      [[0, 1]],
    ]);
    expect(curveValue(rgb, ch)).toEqual({
      red: [[0, 0]],
      green: [
        [0, 2],
        [1, 3],
      ],
      blue: [[0, 1]],
    });
    expect(curveValue(mono, [[[0, 1]]])).toEqual([[0, 1]]);
  });

  const pts: CurvePoint[] = [
    [0, 0],
    [0.5, 1],
    [1, 0],
  ];
  it.each<[number, number, CurvePoint]>([
    [0.7, 2, [0.7, 2]],
    // x stays strictly between the neighbours, a millionth of the span away
    [-3, 0, [0 + 1e-6, 0]],
    [1, 0, [1 - 1e-6, 0]],
  ])("move the middle point to x %d", (x, y, want) => {
    expect(movePoint(pts, 1, x, y, 1)[1]).toEqual(want);
  });

  it("move an end point freely outward", () => {
    expect(movePoint(pts, 0, -5, 1, 1)[0]).toEqual([-5, 1]);
    expect(movePoint(pts, 2, 9, 1, 1)[2]).toEqual([9, 1]);
  });

  it("add points in order, never on an x taken, and keep the last point", () => {
    expect(addPoint(pts, 0.25, 3)).toEqual([
      [0, 0],
      [0.25, 3],
      [0.5, 1],
      [1, 0],
    ]);
    expect(addPoint(pts, 0.5, 3)).toBe(pts);
    expect(removePoint(pts, 1)).toEqual([
      [0, 0],
      [1, 0],
    ]);
    expect(removePoint([[0, 0]], 0)).toEqual([[0, 0]]);
  });
});

describe("gradients", () => {
  const g: CatalogGradient = {
    index: 0,
    caption: "X color",
    stops: [
      [0, 0, 0, 0],
      [1, 1, 1, 1],
    ],
    text: "",
  };
  const stops: Stop[] = [
    [0, 0, 0, 0],
    [1, 1, 0.5, 0],
  ];

  it("take the scene's stops, else the defaults", () => {
    expect(gradientStops(g, undefined)).toEqual([
      [0, 0, 0, 0],
      [1, 1, 1, 1],
    ]);
    expect(gradientStops(g, [[0, "nan", 1, 2]])).toEqual([[0, NaN, 1, 2]]);
  });

  it.each<[number, [number, number, number]]>([
    [-1, [0, 0, 0]],
    [0.5, [0.5, 0.25, 0]],
    [2, [1, 0.5, 0]],
  ])("give the colour at t %d, the end colours beyond the stops", (t, want) => {
    expect(colorAt(stops, t)).toEqual(want);
  });

  it("add a stop with the colour it has there, and move stops between their neighbours", () => {
    expect(addStop(stops, 0.5)).toEqual([
      [0, 0, 0, 0],
      [0.5, 0.5, 0.25, 0],
      [1, 1, 0.5, 0],
    ]);
    expect(addStop(stops, 1)).toBe(stops);
    expect(moveStop(stops, 0, 3, 1)[0]).toEqual([1 - 1e-6, 0, 0, 0]);
    expect(moveStop(stops, 1, 3, 1)[1]).toEqual([3, 1, 0.5, 0]);
  });
});

describe("number fields", () => {
  it.each<[string, boolean, number | undefined]>([
    ["2.5", false, 2.5],
    [" -1e3 ", false, -1000],
    [".5", false, 0.5],
    ["nan", false, NaN],
    ["-inf", false, -Infinity],
    ["INF", false, Infinity],
    ["1e400", false, Infinity],
    ["", false, undefined],
    ["0x10", false, undefined],
    ["1,5", false, undefined],
    ["3", true, 3],
    ["3.0", true, 3],
    ["2.5", true, undefined],
    ["nan", true, undefined],
    ["2147483648", true, undefined],
    ["-2147483648", true, -2147483648],
    ["-2147483649", true, undefined],
  ])("read %j (integer %s)", (text, integer, want) => {
    expect(parseNumber(text, integer)).toEqual(want);
  });

  it("show colours as #rrggbb, clamped for the swatch, and read them back", () => {
    expect(toHex([1, 0.5, 0])).toBe("#ff8000");
    expect(toHex([2, -1, NaN])).toBe("#ff0000");
    expect(fromHex("#ff8000")).toEqual([1, 128 / 255, 0]);
  });
});
