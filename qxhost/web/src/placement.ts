// Where a new node goes: at the wanted point (the pointer, or the centre of what the canvas shows),
// moved to the nearest free place that lies wholly in view. When the view is full, the nearest
// free place outside it, which the caller then brings into view (`inView` false).
import type { Point } from "./scene";

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

function overlaps(a: Box, b: Box, gap: number): boolean {
  return a.x < b.x + b.w + gap && a.x + a.w + gap > b.x && a.y < b.y + b.h + gap && a.y + a.h + gap > b.y;
}

export function placeNode(
  visible: Box,
  boxes: Box[],
  size: { w: number; h: number },
  at?: { x: number; y: number },
  gap = 30,
): { at: Point; inView: boolean } {
  const margin = 10;
  // The node's top-left corner: centred on the point, kept inside the view.
  const clampX = (x: number) => Math.max(visible.x + margin, Math.min(x, visible.x + visible.w - size.w - margin));
  const clampY = (y: number) => Math.max(visible.y + margin, Math.min(y, visible.y + visible.h - size.h - margin));
  const cx = at ? at.x - size.w / 2 : visible.x + visible.w / 2 - size.w / 2;
  const cy = at ? at.y - size.h / 2 : visible.y + visible.h / 2 - size.h / 2;
  const start: Point = [clampX(cx), clampY(cy)];
  // Rings of candidates around the start, nearest first: inside the view, then beyond it.
  const step = 40;
  const free = (x: number, y: number) => !boxes.some((o) => overlaps({ x, y, w: size.w, h: size.h }, o, gap));
  const search = (rings: number, accept: (x: number, y: number) => boolean): Point | undefined => {
    for (let r = 0; r <= rings; ++r) {
      const found: Point[] = [];
      for (let i = -r; i <= r; ++i) {
        for (let j = -r; j <= r; ++j) {
          if (Math.max(Math.abs(i), Math.abs(j)) !== r) continue;
          const x = start[0] + i * step,
            y = start[1] + j * step;
          if (accept(x, y) && free(x, y)) found.push([x, y]);
        }
      }
      if (found.length) {
        const d = (p: Point) => Math.hypot(p[0] - start[0], p[1] - start[1]);
        return found.sort((p, q) => d(p) - d(q))[0];
      }
    }
    return undefined;
  };
  const span = Math.max(visible.w, visible.h, size.w, size.h);
  const inside = search(Math.ceil(span / step), (x, y) => clampX(x) === x && clampY(y) === y);
  if (inside) return { at: inside, inView: true };
  // Beyond the view: as far as the nodes reach, and then some, is always enough.
  const reach = boxes.reduce(
    (m, b) => Math.max(m, Math.abs(b.x - start[0]) + b.w, Math.abs(b.y - start[1]) + b.h),
    span,
  );
  return { at: search(Math.ceil(reach / step) + 2, () => true) ?? start, inView: false };
}
