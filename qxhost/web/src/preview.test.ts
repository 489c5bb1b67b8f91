import { afterEach, describe, expect, it, vi } from "vitest";
import { api, ApiError, type Rendered, type RenderRequest } from "./api";
import { renderRetried } from "./preview";

const request: RenderRequest = { text: "{}", projection: "sphere", width: 8, height: 4 };
const answer = { png: new Uint8Array(), range: null, ms: 1, request } as Rendered;

describe("a preview's render", () => {
  afterEach(() => vi.restoreAllMocks());

  it("is tried again after a lost connection or a busy server, and not after a refusal", async () => {
    const cases: [Error[], "ok" | number, number][] = [
      [[new TypeError("Failed to fetch")], "ok", 2],
      [[new ApiError("too many connections from 127.0.0.1 are busy: try again", 503)], "ok", 2],
      [[new TypeError("a"), new TypeError("b"), new TypeError("c")], 0, 3],
      [[new ApiError("the client went away", 503)], 503, 1],
      [[new ApiError("superseded", 409)], 409, 1],
      [[new ApiError("bad scene", 400)], 400, 1],
    ];
    for (const [failures, outcome, calls] of cases) {
      let n = 0;
      const spy = vi.spyOn(api, "render").mockImplementation(async () => {
        const f = failures[n++];
        if (f) throw f;
        return answer;
      });
      const got = await renderRetried(request, new AbortController().signal).then(
        () => "ok" as const,
        (e) => (e instanceof ApiError ? e.status : 0),
      );
      expect([got, spy.mock.calls.length]).toEqual([outcome, calls]);
      spy.mockRestore();
    }
  });

  it("is not tried again once it is aborted", async () => {
    const controller = new AbortController();
    const spy = vi.spyOn(api, "render").mockImplementation(async () => {
      controller.abort();
      throw new TypeError("Failed to fetch");
    });
    await expect(renderRetried(request, controller.signal)).rejects.toThrow(TypeError);
    expect(spy).toHaveBeenCalledTimes(1);
  });
});
