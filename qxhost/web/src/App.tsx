// The editor: toolbar, palette, canvas, the chosen node's panel and the preview; undo and redo
// over the scene graph; open, save and the keyboard shortcuts.
import { ReactFlowProvider, type ReactFlowInstance } from "@xyflow/react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { api, type SceneFile, type Validation } from "./api";
import type { Catalog, CatalogNode } from "./catalog";
import { GraphCanvas, nodeHeight } from "./GraphCanvas";
import { push, redo, startHistory, undo, type History } from "./history";
import { NodePanel } from "./NodePanel";
import { Palette } from "./Palette";
import { Preview, renderSettings } from "./Preview";
import {
  addNode,
  emptyGraph,
  findNode,
  layoutGraph,
  parseScene,
  removeNodes,
  resolveType,
  sceneText,
  setOutput,
  type Graph,
  type Point,
} from "./scene";

// Where a plain Save writes: the file the server was started with, a file saved under a new name
// in this run (the server lets it write that one again), or nothing yet: then it asks for a name.
type SaveTarget = { kind: "start" } | { kind: "named"; name: string } | { kind: "new"; suggested: string };

function fileLabel(t: SaveTarget, startName: string): string {
  return t.kind === "start" ? startName : t.kind === "named" ? t.name : "new scene";
}

function placed(g: Graph, catalog: Catalog): Graph {
  return layoutGraph(g, (n) => nodeHeight(resolveType(catalog, n.type)));
}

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
  const [selected, setSelected] = useState<string | null>(null);
  const [chosen, setChosen] = useState<{ id: string } | null>(null);
  // The loader's verdict and the text it is about: an older text's verdict says nothing of this one.
  const [checked, setChecked] = useState<{ text: string; result: Validation } | null>(null);
  const validation = checked && checked.result;
  const [message, setMessage] = useState<string | null>(initial.error);
  const [target, setTarget] = useState<SaveTarget>(
    scene.name ? { kind: "start" } : { kind: "new", suggested: "scene.json" },
  );
  const [saveAs, setSaveAs] = useState<string | null>(null);
  const [savedText, setSavedText] = useState(() => sceneText(initial.graph));
  const flow = useRef<ReactFlowInstance | null>(null);
  const fileInput = useRef<HTMLInputElement>(null);

  const edit = useCallback((g: Graph, merge?: string) => setHistory((h) => push(h, g, merge)), []);
  const fit = () => setTimeout(() => flow.current?.fitView({ padding: 0.1 }), 50);

  // Every text is checked by the loader; its message goes beside the node it concerns.
  useEffect(() => {
    const controller = new AbortController();
    api
      .validate(text, controller.signal)
      .then((result) => !controller.signal.aborted && setChecked({ text, result }))
      .catch((e) => !controller.signal.aborted && setMessage((e as Error).message));
    return () => controller.abort();
  }, [text]);

  // The same message keeps the same map, so that the canvas redraws its nodes only when it changes.
  const nodeError = validation && !validation.ok && validation.node ? [validation.node, validation.error] : null;
  const errorKey = nodeError ? nodeError.join("\n") : "";
  const errors = useMemo(
    () => new Map(nodeError ? [nodeError as [string, string]] : []),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [errorKey],
  );

  const loadText = (t: string, name: string, next: SaveTarget) => {
    try {
      edit(placed(parseScene(t), catalog));
      setSelected(null);
      setTarget(next);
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
    else setSaveAs(target.suggested);
  };

  const addFromPalette = (c: CatalogNode) => {
    const el = document.querySelector(".canvas");
    const r = el?.getBoundingClientRect();
    const centre =
      flow.current && r
        ? flow.current.screenToFlowPosition({ x: r.left + r.width / 2, y: r.top + r.height / 3 })
        : { x: 0, y: 0 };
    // A new node goes right of whatever already stands there, so that it hides no other node.
    const boxes = (flow.current?.getNodes() ?? []).map((n) => ({
      x: n.position.x,
      y: n.position.y,
      w: n.measured?.width ?? 220,
      h: n.measured?.height ?? 120,
    }));
    const at: Point = [centre.x - 100, centre.y];
    const h = nodeHeight(c);
    for (let moved = true; moved;) {
      moved = false;
      for (const b of boxes) {
        if (at[0] < b.x + b.w + 20 && at[0] + 220 > b.x - 20 && at[1] < b.y + b.h + 20 && at[1] + h > b.y - 20) {
          at[0] = b.x + b.w + 80;
          moved = true;
        }
      }
    }
    const g = addNode(graph, c.factoryName, at);
    edit(g);
    const id = g.nodes[g.nodes.length - 1].id;
    setSelected(id);
    setChosen({ id });
  };

  // The keyboard shortcuts of editors; inside a text field the field's own undo applies.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const inField =
        e.target instanceof HTMLInputElement ||
        e.target instanceof HTMLTextAreaElement ||
        e.target instanceof HTMLSelectElement;
      const mod = e.ctrlKey || e.metaKey;
      if (!mod) return;
      const k = e.key.toLowerCase();
      if (k === "s") {
        e.preventDefault();
        save();
      } else if (k === "o") {
        e.preventDefault();
        fileInput.current?.click();
      } else if (!inField && ((k === "z" && e.shiftKey) || k === "y")) {
        e.preventDefault();
        setHistory(redo);
      } else if (!inField && k === "z") {
        e.preventDefault();
        setHistory(undo);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  // Closing or reloading the page with unsaved changes asks first.
  useEffect(() => {
    if (text === savedText) return;
    const ask = (e: BeforeUnloadEvent) => e.preventDefault();
    window.addEventListener("beforeunload", ask);
    return () => window.removeEventListener("beforeunload", ask);
  }, [text, savedText]);

  useEffect(() => {
    const dirty = text !== savedText;
    document.title = `${dirty ? "• " : ""}${fileLabel(target, scene.name)} — qxhost editor`;
  }, [text, savedText, target, scene.name]);

  const node = selected ? findNode(graph, selected) : undefined;
  const globalError = validation && !validation.ok && !validation.node ? validation : null;
  return (
    <div className="app">
      <header className="toolbar">
        <strong>qxhost editor</strong>
        <span className="file">
          {fileLabel(target, scene.name)}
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
            if (f) loadText(await f.text(), f.name, { kind: "new", suggested: f.name });
          }}
        />
        <button id="save-scene" title="save (Ctrl+S)" onClick={save}>
          Save
        </button>
        <button
          id="save-as"
          title="save as a new file in the scene's folder"
          onClick={() =>
            setSaveAs(target.kind === "new" ? target.suggested : target.kind === "named" ? target.name : "")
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
        <label className="output-select">
          output{" "}
          <select id="output-node" value={graph.output} onChange={(e) => edit(setOutput(graph, e.target.value))}>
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
        <Preview text={text} valid={checked?.text === text && checked.result.ok} render={renderSettings(graph.top)} />
        <div className="panel-scroll">
          {node ? (
            <>
              <NodePanel
                graph={graph}
                node={node}
                info={resolveType(catalog, node.type)}
                error={errors.get(node.id)}
                onEdit={edit}
                onSetOutput={(id) => edit(setOutput(graph, id))}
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
    </div>
  );
}
