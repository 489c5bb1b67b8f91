// The per-node thumbnails of the canvas: after each edit, one request for the nodes whose
// signature has no thumbnail yet (thumbnails.ts), on a channel of its own so that a newer edit
// supersedes the request in flight. Until a node's new thumbnail comes, it keeps its last one.
import { useEffect, useRef, useState } from "react";
import { api, ApiError, type Projection } from "./api";
import { pageChannel, takeSeq } from "./preview";
import type { Graph } from "./scene";
import { signatures, staleNodes, ThumbnailCache, thumbKey, type Thumbnail } from "./thumbnails";

export interface ThumbnailView {
  projection: Projection;
  width: number;
  height: number;
}

// What the page exposes of the thumbnails, for scripts and the browser test.
export interface ThumbnailHook {
  requests: number; // requests sent (a pause of edits that ends in a newer one sends none)
  seq: number; // the sequence number of the last answer shown
  nodes: string[]; // the nodes that answer rendered
  shown: Record<string, string>; // node id -> base64 PNG shown now
}

// The same empty map each time, so that hidden thumbnails redraw no node.
const none = new Map<string, Thumbnail>();

function pngUrl(base64: string): string {
  const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  return URL.createObjectURL(new Blob([bytes], { type: "image/png" }));
}

// `text` is renderText(graph), which the caller has at hand.
export function useThumbnails(graph: Graph, text: string, valid: boolean, view: ThumbnailView, enabled: boolean) {
  const cache = useRef(new ThumbnailCache(400, (t) => URL.revokeObjectURL(t.url)));
  const [shown, setShown] = useState<Map<string, Thumbnail>>(new Map());
  const viewKey = `${view.projection} ${view.width}x${view.height}`;

  useEffect(() => {
    if (!enabled || !valid || graph.nodes.length === 0) return;
    const sigs = signatures(graph);
    const show = () => {
      setShown((old) => {
        const next = new Map<string, Thumbnail>();
        for (const n of graph.nodes) {
          const t = cache.current.get(thumbKey(sigs.get(n.id)!, viewKey)) ?? old.get(n.id);
          if (t) next.set(n.id, t);
        }
        return next;
      });
    };
    const stale = staleNodes(graph, sigs, (k) => cache.current.has(k), viewKey);
    if (!stale.length) {
      show();
      return;
    }
    const controller = new AbortController();
    const seq = takeSeq();
    const hook = (window.__qx ??= { preview: {} }).thumbnails ?? { requests: 0, seq: 0, nodes: [], shown: {} };
    window.__qx.thumbnails = hook;
    // A short pause lets a burst of edits end in one request.
    const timer = setTimeout(() => {
      hook.requests++;
      api
        .thumbnails({ text, nodes: stale, ...view, channel: pageChannel("thumbnails"), seq }, controller.signal)
        .then((r) => {
          if (controller.signal.aborted) return;
          for (const a of r.thumbnails) {
            const url = pngUrl(a.png);
            cache.current.set(thumbKey(sigs.get(a.node)!, viewKey), { url, png: a.png, type: a.type, range: a.range });
          }
          show();
          hook.seq = seq;
          hook.nodes = r.thumbnails.map((a) => a.node);
        })
        .catch((e) => {
          if (controller.signal.aborted || (e instanceof ApiError && e.status === 409)) return;
          // A thumbnail that cannot be made leaves the old one; the large preview says why.
        });
    }, 25);
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
    // The text covers every change that can change a picture; the graph's positions do not.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [text, valid, viewKey, enabled]);

  useEffect(() => {
    const hook = window.__qx?.thumbnails;
    if (!hook) return;
    hook.shown = Object.fromEntries([...shown].map(([id, t]) => [id, t.png]));
  }, [shown]);

  return enabled ? shown : none;
}
