// Undo and redo over immutable states. A push with the same merge key as the one before replaces
// the present instead of adding a step, so that dragging a slider or a curve point is one step.
export interface History<T> {
  past: T[];
  present: T;
  future: T[];
  mergeKey?: string;
}

// Steps kept for undo; older ones are forgotten.
export const historyLimit = 200;

export function startHistory<T>(present: T): History<T> {
  return { past: [], present, future: [] };
}

export function push<T>(h: History<T>, next: T, mergeKey?: string): History<T> {
  if (next === h.present) return h;
  if (mergeKey !== undefined && mergeKey === h.mergeKey) return { ...h, present: next, future: [] };
  return { past: [...h.past, h.present].slice(-historyLimit), present: next, future: [], mergeKey };
}

export function undo<T>(h: History<T>): History<T> {
  if (!h.past.length) return h;
  return { past: h.past.slice(0, -1), present: h.past[h.past.length - 1], future: [h.present, ...h.future] };
}

export function redo<T>(h: History<T>): History<T> {
  if (!h.future.length) return h;
  return { past: [...h.past, h.present], present: h.future[0], future: h.future.slice(1) };
}
