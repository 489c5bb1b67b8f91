// Renders of one view of the scene, coarse first and then fine. A new scene text aborts what is
// in flight (AbortController) and, through the channel's sequence numbers, tells the server that
// older renders on the channel are stale, so that it stops them too.
// Thread contract: the browser's one thread; a Renderer belongs to one view.
import { api, ApiError, type Projection, type Rendered, type RenderRequest } from "./api";

export interface Stage {
  width: number;
  height: number;
}

export interface PreviewResult extends Rendered {
  stage: "coarse" | "fine";
  seq: number;
}

let nextSeq = 1;

// Channels are the server's and shared by every page open on it: a name of this page's own keeps
// two pages (or a page and its reload) from superseding each other's renders.
const pageId = Array.from(crypto.getRandomValues(new Uint8Array(8)), (b) => b.toString(16).padStart(2, "0")).join("");
export function pageChannel(name: string): string {
  return `${name}.${pageId}`;
}

// The next sequence number, rising across every channel of this page.
export function takeSeq(): number {
  return nextSeq++;
}

// A connection lost on its way (fetch's TypeError: a keep-alive connection the server closed as
// the request left, say) or a server that asks to try again is tried again a few times, a moment
// apart, so that a passing failure does not leave the preview without the edit's render.
export function transientFailure(e: unknown): boolean {
  return e instanceof TypeError || (e instanceof ApiError && e.status === 503 && /try again/.test(e.message));
}

export async function renderRetried(request: RenderRequest, signal: AbortSignal): Promise<Rendered> {
  for (let attempt = 1; ; ++attempt) {
    try {
      return await api.render(request, signal);
    } catch (e) {
      if (signal.aborted || attempt === 3 || !transientFailure(e)) throw e;
      await new Promise((resolve) => setTimeout(resolve, 200 * attempt));
      if (signal.aborted) throw e;
    }
  }
}

export class Renderer {
  private controller: AbortController | null = null;

  constructor(
    private readonly channel: string,
    private readonly onResult: (r: PreviewResult) => void,
    private readonly onError: (message: string) => void,
  ) {}

  // Renders `text` at each stage in turn; stops when a newer call comes.
  async render(text: string, projection: Projection, stages: Stage[], region: Record<string, unknown> = {}) {
    this.controller?.abort();
    const controller = new AbortController();
    this.controller = controller;
    for (let i = 0; i < stages.length; ++i) {
      // Sequence numbers rise across every channel; the server compares them per channel.
      const seq = takeSeq();
      const request: RenderRequest = {
        ...region,
        text,
        projection,
        width: stages[i].width,
        height: stages[i].height,
        channel: pageChannel(this.channel),
        seq,
      };
      try {
        const r = await renderRetried(request, controller.signal);
        if (controller.signal.aborted) return;
        this.onResult({ ...r, stage: i === stages.length - 1 ? "fine" : "coarse", seq });
      } catch (e) {
        if (controller.signal.aborted || (e instanceof ApiError && e.status === 409)) return;
        this.onError((e as Error).message);
        return;
      }
    }
  }

  cancel() {
    this.controller?.abort();
    this.controller = null;
  }
}

// The bytes as base64, for the page's test hook.
export function toBase64(bytes: Uint8Array<ArrayBuffer>): string {
  let s = "";
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}
