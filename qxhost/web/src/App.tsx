// The editor: toolbar, palette, canvas, the chosen node's panel and the preview; undo and redo
// over the scene graph; open, save, copy and paste, frames and comments, and the keyboard
// shortcuts.
import { ReactFlowProvider, type ReactFlowInstance } from "@xyflow/react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api, type SceneFile, type Validation } from "./api";
import type { Catalog, CatalogNode } from "./catalog";
import { GraphCanvas, nodeHeight, nodeWidth } from "./GraphCanvas";
import { push, redo, startHistory, undo, type History } from "./history";
import { NodePanel } from "./NodePanel";
import { Palette } from "./Palette";
import { Preview, planeStages, renderSettings } from "./Preview";
import {
  addNode,
  emptyGraph,
  findNode,
  layoutGraph,
  parseScene,
  removeNodes,
  renderText,
  renderTextOf,
  resolveType,
  sceneText,
  setOutput,
  type Graph,
  type Point,
} from "./scene";
import { addComment, addGroup, copyNodes, idError, pasteNodes, renameNode, type Fragment } from "./subgraph";
import { useThumbnails, type ThumbnailView } from "./useThumbnails";
import { placeNode, type Box } from "./placement";

// Where a plain Save writes: the file the server was started with, a file saved under a new name
// in this run (the server lets it write that one again), a file opened from the disk (saved under
// a name in the folder, asked the first time), or nothing yet: then it asks for a name.
type SaveTarget =
  | { kind: "start" }
  | { kind: "named"; name: string }
  | { kind: "opened"; name: string }
  | { kind: "new"; suggested: string };

function fileLabel(t: SaveTarget, startName: string): string {
  return t.kind === "start" ? startName : t.kind === "new" ? "new scene" : t.name;
}

function placed(g: Graph, catalog: Catalog): Graph {
  return layoutGraph(g, (n) => nodeHeight(resolveType(catalog, n.type)));
}

// The keys, as the help overlay lists them.
export const shortcuts: [string, string][] = [
  ["/", "search the node types (Enter adds the best match)"],
  ["Ctrl+C, Ctrl+V", "copy, paste the selected nodes with their connections"],
  ["Ctrl+D", "duplicate the selected nodes"],
  ["Ctrl+G", "frame the selected nodes in a group"],
  ["Ctrl+M", "add a comment"],
  ["F2", "rename the chosen node"],
  ["F", "zoom to fit everything"],
  ["Shift+F", "zoom to the selection"],
  ["T", "show or hide the thumbnails"],
  ["Delete, Backspace", "remove the selection"],
  ["Ctrl+Z; Ctrl+Shift+Z, Ctrl+Y", "undo; redo"],
  ["Ctrl+S, Ctrl+O", "save, open"],
  ["?", "this help"],
];

// Pasted within one page: the system clipboard needs permissions a plain page does not have.
let clipboard: Fragment | null = null;

export function App(props: { catalog: Catalog; scene: SceneFile }) {
  const { catalog, scene } = props;
  const initial = useMemo(() => {
    try {
      return { graph: placed(parseScene(scene.text), catalog), error: null as string | null };
    } catch (e) {
      return { graph: emptyGraph(), error: `${scene.name}: ${(e as Error).message}` };
    }
  }, [scene, catalog]);
  const [history, setHistory] = useState<History<Graph>>(() => startHistory(initial.graph));
  const graph = history.present;
  const text = useMemo(() => sceneText(graph), [graph]);
  // What the renderer sees: the editor's own data (positions, frames, comments) left out, so that
  // moving things changes nothing here and asks for no render.
  const shape = useMemo(() => renderText(graph), [graph]);
  const [selected, setSelected] = useState<string | null>(null);
  const [chosen, setChosen] = useState<{ ids: string[] } | null>(null);
  // The loader's verdict and the text it is about: an older text's verdict says nothing of this one.
  const [checked, setChecked] = useState<{ text: string; result: Validation } | null>(null);
  const validation = checked && checked.result;
  const [message, setMessage] = useState<string | null>(initial.error);
  const [target, setTarget] = useState<SaveTarget>(
    scene.name ? { kind: "start" } : { kind: "new", suggested: "scene.json" },
  );
  const [saveAs, setSaveAs] = useState<string | null>(null);
  const [savedText, setSavedText] = useState(() => sceneText(initial.graph));
  const [showThumbs, setShowThumbs] = useState(true);
  const [viewing, setViewing] = useState<string | null>(null);
  const [help, setHelp] = useState(false);
  const [renaming, setRenaming] = useState<string | null>(null);
  // Counts the scenes opened: the preview starts afresh on the tab the new scene's settings name.
  const [opened, setOpened] = useState(0);
  const flow = useRef<ReactFlowInstance | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);
  const pointer = useRef<{ x: number; y: number } | null>(null);

  const edit = useCallback((g: Graph, merge?: string) => setHistory((h) => push(h, g, merge)), []);
  // An empty scene gets the natural size rather than whatever a fit of nothing gives.
  const fit = () =>
    setTimeout(() => {
      const f = flow.current;
      if (f && f.getNodes().length) void f.fitView({ padding: 0.1 });
      else void f?.setViewport({ x: 0, y: 0, zoom: 1 });
    }, 50);
  const label = fileLabel(target, scene.name);

  // Every text is checked by the loader; its message goes beside the node it concerns and names
  // the file as the toolbar does.
  const checkName = target.kind === "start" ? undefined : label;
  useEffect(() => {
    const controller = new AbortController();
    api
      .validate(shape, controller.signal, checkName)
      .then((result) => !controller.signal.aborted && setChecked({ text: shape, result }))
      .catch((e) => !controller.signal.aborted && setMessage((e as Error).message));
    return () => controller.abort();
  }, [shape, checkName]);
  const valid = checked?.text === shape && checked.result.ok;

  // The same message keeps the same map, so that the canvas redraws its nodes only when it changes.
  const nodeError = validation && !validation.ok && validation.node ? [validation.node, validation.error] : null;
  const errorKey = nodeError ? nodeError.join("\n") : "";
  const errors = useMemo(
    () => new Map(nodeError ? [nodeError as [string, string]] : []),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [errorKey],
  );

  // Thumbnails on the plane for plane scenes, else the map; a plane keeps its extent's aspect.
  const render = renderSettings(graph.top);
  const thumbView = useMemo<ThumbnailView>(() => {
    if (render.projection !== "plane") return { projection: "sphere", width: 96, height: 48 };
    const fine = planeStages(render)[1];
    const k = 64 / Math.max(fine.width, fine.height);
    return { projection: "plane", width: Math.round(fine.width * k), height: Math.round(fine.height * k) };
  }, [render]);
  const thumbnails = useThumbnails(graph, shape, valid, thumbView, showThumbs);

  const viewed = viewing && findNode(graph, viewing) && viewing !== graph.output ? viewing : null;
  const previewText = useMemo(() => (viewed ? renderTextOf(graph, viewed) : shape), [graph, viewed, shape]);
  // A click on a thumbnail shows that node; a second click, the output again.
  const viewedNatural = viewed ? resolveType(catalog, findNode(graph, viewed)!.type)?.natural : undefined;
  const viewedType = !viewed ? undefined : viewedNatural === "double" || viewedNatural === "int" ? "double" : "color";
  const onView = useCallback((id: string) => setViewing((v) => (v === id ? null : id)), []);
  // A new output is what the large preview shows next.
  const makeOutput = (id: string) => {
    edit(setOutput(graph, id));
    setViewing(null);
  };

  const loadText = (t: string, name: string, next: SaveTarget) => {
    try {
      edit(placed(parseScene(t), catalog));
      setSelected(null);
      setViewing(null);
      setTarget(next);
      setOpened((k) => k + 1);
      setMessage(`opened ${name}`);
      fit();
    } catch (e) {
      setMessage(`${name}: ${(e as Error).message}`);
    }
  };

  const doSave = async (name?: string) => {
    try {
      const r = await api.save(text, name);
      setSavedText(text);
      setSaveAs(null);
      setMessage(`saved ${r.path}`);
      if (name !== undefined) setTarget(name === scene.name ? { kind: "start" } : { kind: "named", name: r.name });
    } catch (e) {
      setMessage(`not saved: ${(e as Error).message}`);
    }
  };
  const save = () => {
    if (target.kind === "start") void doSave();
    else if (target.kind === "named") void doSave(target.name);
    else setSaveAs(target.kind === "opened" ? target.name : target.suggested);
  };

  // The canvas's visible rectangle in flow coordinates, and the boxes of the nodes on it.
  const view = () => {
    const r = document.querySelector(".canvas")?.getBoundingClientRect();
    const f = flow.current;
    if (!r || !f) return null;
    const a = f.screenToFlowPosition({ x: r.left, y: r.top });
    const b = f.screenToFlowPosition({ x: r.right, y: r.bottom });
    const inside = (p: { x: number; y: number }) => p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    const at = pointer.current && inside(pointer.current) ? f.screenToFlowPosition(pointer.current) : null;
    return { visible: { x: a.x, y: a.y, w: b.x - a.x, h: b.y - a.y }, at };
  };
  // The graph's own places (the canvas may not have drawn the newest node yet), with the sizes the
  // canvas measured, or the estimates before it has.
  const boxes = (): Box[] => {
    const measured = new Map((flow.current?.getNodes() ?? []).map((n) => [n.id, n.measured]));
    return graph.nodes
      .filter((n) => Number.isFinite(n.position[0]))
      .map((n) => {
        const info = resolveType(catalog, n.type);
        const m = measured.get(n.id);
        return {
          x: n.position[0],
          y: n.position[1],
          w: m?.width ?? nodeWidth(info),
          h: m?.height ?? nodeHeight(info, showThumbs),
        };
      });
  };

  const addFromPalette = (c: CatalogNode) => {
    const v = view();
    const size = { w: nodeWidth(c), h: nodeHeight(c, showThumbs) };
    // At the pointer when it is over the canvas, else the centre of what the canvas shows; moved
    // to a free place nearby, and the view moved to it when none is free in view.
    const place = v ? placeNode(v.visible, boxes(), size, v.at ?? undefined) : { at: [0, 0] as Point, inView: true };
    const at = place.at;
    if (!place.inView) {
      const zoom = flow.current?.getZoom() ?? 1;
      setTimeout(
        () => void flow.current?.setCenter(at[0] + size.w / 2, at[1] + size.h / 2, { zoom, duration: 150 }),
        0,
      );
    }
    const g = addNode(graph, c.factoryName, at);
    edit(g);
    const id = g.nodes[g.nodes.length - 1].id;
    setSelected(id);
    setChosen({ ids: [id] });
  };

  const selectedIds = () =>
    (flow.current?.getNodes() ?? []).filter((n) => n.selected && n.type === "qx").map((n) => n.id);

  const paste = (f: Fragment | null, offset?: Point) => {
    if (!f || !f.nodes.length) return;
    let shift = offset;
    if (!shift) {
      // Where the pointer is, else beside the originals.
      const v = view();
      const x0 = Math.min(...f.nodes.map((n) => n.position[0]));
      const y0 = Math.min(...f.nodes.map((n) => n.position[1]));
      shift = v?.at ? [v.at.x - x0, v.at.y - y0] : [40, 40];
    }
    const { graph: g, ids } = pasteNodes(graph, f, shift);
    edit(g);
    setChosen({ ids });
    setSelected(ids.length === 1 ? ids[0] : null);
    setMessage(`pasted ${ids.length} node${ids.length === 1 ? "" : "s"}`);
  };

  const zoomTo = (ids: string[] | null) => {
    const f = flow.current;
    if (!f) return;
    if (ids && ids.length) void f.fitView({ nodes: ids.map((id) => ({ id })), padding: 0.3, duration: 200 });
    else void f.fitView({ padding: 0.1, duration: 200 });
  };

  const group = () => {
    const ids = selectedIds();
    if (!ids.length) return setMessage("select the nodes to frame first");
    edit(addGroup(graph, ids, "group"));
    setMessage("framed: double-click the frame's title to name it");
  };

  const comment = () => {
    const v = view();
    const at: Point = v
      ? v.at
        ? [v.at.x, v.at.y]
        : [v.visible.x + v.visible.w / 2, v.visible.y + v.visible.h / 2]
      : [0, 0];
    edit(addComment(graph, "comment: double-click to edit", at));
  };

  // The keyboard shortcuts of editors; inside a text field the field's own keys apply.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const inField =
        e.target instanceof HTMLInputElement ||
        e.target instanceof HTMLTextAreaElement ||
        e.target instanceof HTMLSelectElement;
      const mod = e.ctrlKey || e.metaKey;
      const k = e.key.toLowerCase();
      if (mod && k === "s") {
        e.preventDefault();
        save();
        return;
      }
      if (mod && k === "o") {
        e.preventDefault();
        fileInput.current?.click();
        return;
      }
      if (inField) return;
      if (e.key === "Escape") return setHelp(false);
      if (mod) {
        if ((k === "z" && e.shiftKey) || k === "y") setHistory(redo);
        else if (k === "z") setHistory(undo);
        else if (k === "c") {
          const ids = selectedIds();
          if (!ids.length) return;
          clipboard = copyNodes(graph, ids);
          setMessage(`copied ${ids.length} node${ids.length === 1 ? "" : "s"}`);
        } else if (k === "v") paste(clipboard);
        else if (k === "d") paste(copyNodes(graph, selectedIds()), [40, 40]);
        else if (k === "g") group();
        else if (k === "m") comment();
        else return;
        e.preventDefault();
        return;
      }
      if (e.altKey) return;
      if (e.key === "?") setHelp((h) => !h);
      else if (e.key === "/") (document.querySelector(".palette .search") as HTMLInputElement | null)?.select();
      else if (k === "f") zoomTo(e.shiftKey ? selectedIds() : null);
      else if (k === "t") setShowThumbs((s) => !s);
      else if (e.key === "F2" && selected) setRenaming(selected);
      else return;
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  useEffect(() => {
    const onMove = (e: PointerEvent) => (pointer.current = { x: e.clientX, y: e.clientY });
    window.addEventListener("pointermove", onMove);
    return () => window.removeEventListener("pointermove", onMove);
  }, []);

  // Closing or reloading the page with unsaved changes asks first.
  useEffect(() => {
    if (text === savedText) return;
    const ask = (e: BeforeUnloadEvent) => e.preventDefault();
    window.addEventListener("beforeunload", ask);
    return () => window.removeEventListener("beforeunload", ask);
  }, [text, savedText]);

  useEffect(() => {
    const dirty = text !== savedText;
    document.title = `${dirty ? "• " : ""}${label} — qxhost editor`;
  }, [text, savedText, label]);

  const node = selected ? findNode(graph, selected) : undefined;
  const globalError = validation && !validation.ok && !validation.node ? validation : null;
  return (
    <div className="app">
      <header className="toolbar">
        <strong>qxhost editor</strong>
        <span className="file" id="file-name">
          {label}
          {text !== savedText && " •"}
        </span>
        <button
          id="new-scene"
          title="an empty scene"
          onClick={() => loadText("", "a new scene", { kind: "new", suggested: "scene.json" })}
        >
          New
        </button>
        <button id="open-scene" title="open a scene file (Ctrl+O)" onClick={() => fileInput.current?.click()}>
          Open…
        </button>
        <input
          ref={fileInput}
          id="open-file"
          type="file"
          accept=".json,application/json"
          style={{ display: "none" }}
          onChange={async (e) => {
            const f = e.target.files?.[0];
            e.target.value = "";
            if (f) loadText(await f.text(), f.name, { kind: "opened", name: f.name });
          }}
        />
        <button id="save-scene" title="save (Ctrl+S)" onClick={save}>
          Save
        </button>
        <button
          id="save-as"
          title="save as a new file in the scene's folder"
          onClick={() =>
            setSaveAs(target.kind === "new" ? target.suggested : target.kind === "start" ? "" : target.name)
          }
        >
          Save as…
        </button>
        {saveAs !== null && (
          <form
            className="save-as"
            onSubmit={(e) => {
              e.preventDefault();
              void doSave(saveAs);
            }}
          >
            <span title={scene.folder}>in {scene.folder}:</span>
            <input
              id="save-name"
              autoFocus
              value={saveAs}
              onChange={(e) => setSaveAs(e.target.value)}
              placeholder="name.json"
            />
            <button id="save-confirm" type="submit">
              save
            </button>
            <button type="button" onClick={() => setSaveAs(null)}>
              cancel
            </button>
          </form>
        )}
        <button id="undo" disabled={!history.past.length} title="undo (Ctrl+Z)" onClick={() => setHistory(undo)}>
          Undo
        </button>
        <button
          id="redo"
          disabled={!history.future.length}
          title="redo (Ctrl+Shift+Z, Ctrl+Y)"
          onClick={() => setHistory(redo)}
        >
          Redo
        </button>
        <span className="tools">
          <label title="a thumbnail of each node's own output (T)">
            <input
              type="checkbox"
              id="toggle-thumbnails"
              checked={showThumbs}
              onChange={(e) => setShowThumbs(e.target.checked)}
            />{" "}
            thumbnails
          </label>
          <button id="zoom-fit" title="zoom to fit everything (F)" onClick={() => zoomTo(null)}>
            Fit
          </button>
          <button id="zoom-selection" title="zoom to the selection (Shift+F)" onClick={() => zoomTo(selectedIds())}>
            Fit selection
          </button>
          <button id="add-group" title="frame the selected nodes (Ctrl+G)" onClick={group}>
            Group
          </button>
          <button id="add-comment" title="add a comment (Ctrl+M)" onClick={comment}>
            Comment
          </button>
          <button id="show-help" title="the keyboard shortcuts (?)" onClick={() => setHelp((h) => !h)}>
            Keys
          </button>
        </span>
        <label className="output-select">
          output{" "}
          <select id="output-node" value={graph.output} onChange={(e) => makeOutput(e.target.value)}>
            {!findNode(graph, graph.output) && <option value={graph.output}>(none)</option>}
            {graph.nodes.map((n) => (
              <option key={n.id} value={n.id}>
                {n.id}
              </option>
            ))}
          </select>
        </label>
        {message && (
          <span className="message" id="message" onClick={() => setMessage(null)}>
            {message}
          </span>
        )}
      </header>
      <aside className="left">
        <Palette catalog={catalog} onAdd={addFromPalette} />
      </aside>
      <main className="canvas">
        {graph.nodes.length === 0 ? (
          // An empty scene does not load (a scene needs a node): say what to do, not what is wrong.
          <div className="banner">Add a node from the list on the left to start.</div>
        ) : (
          globalError && (
            <div className="banner error" id="scene-error">
              {globalError.error}
            </div>
          )
        )}
        {validation?.ok && validation.warnings.length > 0 && (
          <div className="banner warning">{validation.warnings.join(" · ")}</div>
        )}
        <ReactFlowProvider>
          <GraphCanvas
            graph={graph}
            catalog={catalog}
            errors={errors}
            selected={selected}
            chosen={chosen}
            thumbnails={thumbnails}
            showThumbnails={showThumbs}
            viewing={viewed}
            onView={onView}
            onSelect={setSelected}
            onEdit={edit}
            onMessage={setMessage}
            onInit={(rf) => {
              flow.current = rf as unknown as ReactFlowInstance;
              fit();
            }}
          />
        </ReactFlowProvider>
      </main>
      <aside className="right">
        <Preview
          key={opened}
          text={previewText}
          valid={valid}
          render={render}
          viewing={viewed}
          type={viewedType}
          onBack={() => setViewing(null)}
        />
        <div className="panel-scroll">
          {node ? (
            <>
              <RenameField
                key={node.id}
                graph={graph}
                id={node.id}
                focus={renaming === node.id}
                onDone={() => setRenaming(null)}
                onRename={(to) => {
                  edit(renameNode(graph, node.id, to));
                  setSelected(to);
                  setChosen({ ids: [to] });
                  if (viewing === node.id) setViewing(to);
                }}
              />
              <NodePanel
                graph={graph}
                node={node}
                info={resolveType(catalog, node.type)}
                error={errors.get(node.id)}
                onEdit={edit}
                onSetOutput={makeOutput}
              />
              <div className="row">
                <button className="danger" onClick={() => (edit(removeNodes(graph, [node.id])), setSelected(null))}>
                  delete node
                </button>
              </div>
            </>
          ) : (
            <div className="node-panel help">
              Choose a node to edit it. Add nodes from the list on the left, drag from a node's output (right) to any
              parameter (left) to connect them, Delete removes the selection.
            </div>
          )}
        </div>
      </aside>
      {help && (
        <div className="help-overlay" id="help-overlay" onClick={() => setHelp(false)}>
          <div className="help-box" onClick={(e) => e.stopPropagation()}>
            <h2>Keys</h2>
            <table>
              <tbody>
                {shortcuts.map(([keys, what]) => (
                  <tr key={keys}>
                    <td className="keys">{keys}</td>
                    <td>{what}</td>
                  </tr>
                ))}
              </tbody>
            </table>
            <p className="help">
              Click a node's thumbnail to show that node in the large preview; double-click a frame's title or a comment
              to edit it. Esc or a click outside closes this.
            </p>
          </div>
        </div>
      )}
    </div>
  );
}

// The chosen node's id, renamed on Enter or on leaving the field; a taken or empty id is refused.
function RenameField(props: {
  graph: Graph;
  id: string;
  focus: boolean;
  onDone: () => void;
  onRename: (to: string) => void;
}) {
  const [draft, setDraft] = useState(props.id);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (props.focus) field.current?.select();
  }, [props.focus]);
  const error = idError(props.graph, draft, props.id);
  const done = () => {
    props.onDone();
    if (!error && draft !== props.id) props.onRename(draft);
    else setDraft(props.id);
  };
  return (
    <div className="row rename">
      <label>
        id{" "}
        <input
          ref={field}
          id="node-id"
          className={error ? "invalid" : ""}
          value={draft}
          title={error ?? "the node's id in the scene (F2)"}
          onChange={(e) => setDraft(e.target.value)}
          onBlur={done}
          onKeyDown={(e) => {
            if (e.key === "Enter") done();
            if (e.key === "Escape") setDraft(props.id);
          }}
        />
      </label>
      {error && <span className="error">{error}</span>}
    </div>
  );
}
