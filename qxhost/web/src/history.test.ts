import { describe, expect, it } from "vitest";
import { historyLimit, push, redo, startHistory, undo } from "./history";

describe("history", () => {
  it("undoes and redoes in order, and a new step drops what was undone", () => {
    let h = push(push(startHistory("a"), "b"), "c");
    h = undo(h);
    expect(h.present).toBe("b");
    h = undo(h);
    expect(h.present).toBe("a");
    expect(undo(h)).toBe(h);
    h = redo(h);
    expect(h.present).toBe("b");
    h = push(h, "d");
    expect(h.future).toEqual([]);
    expect(redo(h)).toBe(h);
    expect(undo(h).present).toBe("b");
  });

  it("merges consecutive steps with one key into one, but not across another step", () => {
    let h = startHistory(0);
    for (const v of [1, 2, 3]) h = push(h, v, "slider");
    h = push(h, 4, "other");
    h = push(h, 5, "slider");
    expect(h.past).toEqual([0, 3, 4]);
    expect(undo(h).present).toBe(4);
  });

  it("ignores a push of the present itself and keeps at most the limit of steps", () => {
    let h = startHistory(-1);
    expect(push(h, -1)).toBe(h);
    for (let i = 0; i < historyLimit + 5; ++i) h = push(h, i);
    expect(h.past.length).toBe(historyLimit);
    expect(h.past[0]).toBe(4);
  });
});
