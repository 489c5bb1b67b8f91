// The canvas of nodes and connections (React Flow). Every parameter is an input socket on the
// left of its node, the node's output a socket on the right; a connection from an output to a
// parameter sets that parameter to {"node": id}. Sockets and wires are coloured by type. Each node
// shows a thumbnail of its own output; frames (groups) are drawn behind their nodes and comments
// stand on their own.
import {
  Background,
  Controls,
  Handle,
  MiniMap,
  Position,
  ReactFlow,
  applyNodeChanges,
  type Connection,
  type Edge as FlowEdge,
  type EdgeChange,
  type Node as FlowNode,
  type NodeChange,
  type NodeProps,
  type ReactFlowInstance,
} from "@xyflow/react";
import { memo, useCallback, useEffect, useMemo, useState } from "react";
import type { Catalog, CatalogNode } from "./catalog";
import {
  connect,
  connectionError,
  edges as sceneEdges,
  entryOf,
  moveNodes,
  paramIndex,
  removeNodes,
  resolveType,
  setEntry,
  type Graph,
  type Point,
  type SceneNode,
} from "./scene";
import { groupBounds, removeComments, removeGroup, setComment, setGroupTitle } from "./subgraph";
import type { Thumbnail } from "./thumbnails";

export interface NodeData extends Record<string, unknown> {
  node: SceneNode;
  info: CatalogNode | undefined;
  isOutput: boolean;
  isViewed: boolean;
  error?: string;
  thumbnail?: Thumbnail;
  showThumbnail: boolean;
  onView: (id: string) => void;
}

interface FrameData extends Record<string, unknown> {
  index: number;
  title: string;
  width: number;
  height: number;
  onTitle: (index: number, title: string) => void;
}

interface NoteData extends Record<string, unknown> {
  index: number;
  text: string;
  onText: (index: number, text: string) => void;
}

type QxFlowNode = FlowNode<NodeData, "qx">;
type FrameNode = FlowNode<FrameData, "frame">;
type NoteNode = FlowNode<NoteData, "note">;
type AnyNode = QxFlowNode | FrameNode | NoteNode;

// The types a socket or a wire can carry: the parameters' value types and the nodes' natural
// output types, both mapped to one colour class.
export function typeClass(t: string | undefined): string {
  const k = (t ?? "").toLowerCase();
  if (k === "double" || k === "int") return `qx-t-${k}`;
  if (k === "vec3d" || k === "vec3" || k === "vec2" || k === "quat") return "qx-t-vec";
  if (k === "vec4d" || k === "vec4") return "qx-t-vec4";
  if (k === "color" || k === "colora") return "qx-t-color";
  return "qx-t-other";
}

export const thumbnailHeight = 52;

// The width a node of the type takes, near enough for placing a new one before it is measured:
// its title or its longest parameter label, in the canvas's 12 px type.
export function nodeWidth(info: CatalogNode | undefined): number {
  const label = Math.max(0, ...(info?.params.map((p) => (p.aliases[0] ?? p.key).length) ?? []));
  const title = (info?.name.length ?? 10) + 12;
  return Math.max(200, Math.min(330, 7 * Math.max(label, title) + 30));
}

// The height the layout reserves for a node of the canvas, before it is measured.
export function nodeHeight(info: CatalogNode | undefined, thumbnails = true): number {
  return 46 + 19 * (info?.params.length ?? 0) + (thumbnails ? thumbnailHeight + 6 : 0);
}

const QxNode = memo(function QxNode({ data, selected }: NodeProps<QxFlowNode>) {
  const { node, info, isOutput, isViewed, error, thumbnail, showThumbnail, onView } = data;
  const idx = info ? paramIndex(info) : undefined;
  return (
    <div
      className={
        "qx-node" +
        (selected ? " selected" : "") +
        (isOutput ? " output" : "") +
        (isViewed ? " viewed" : "") +
        (error ? " has-error" : "")
      }
      data-node-id={node.id}
    >
      <div className="qx-node-head" title={info?.summary}>
        <span className="qx-node-type">{info?.name ?? node.type}</span>
        <span className="qx-node-id">{node.id}</span>
        {isOutput && <span className="qx-output-badge">output</span>}
      </div>
      {showThumbnail && (
        <div
          className="qx-thumb nodrag"
          title="show this node in the large preview"
          onClick={(e) => {
            e.stopPropagation();
            onView(node.id);
          }}
        >
          {thumbnail ? (
            <img src={thumbnail.url} alt={`${node.id} thumbnail`} data-type={thumbnail.type} draggable={false} />
          ) : (
            <span className="qx-thumb-empty" />
          )}
        </div>
      )}
      {error && <div className="qx-node-error">{error}</div>}
      <div className="qx-node-params">
        {info?.params.map((p, i) => {
          const linked = idx && entryOf(node.params, idx, i).value;
          const connected = typeof linked === "object" && linked !== null && !Array.isArray(linked);
          return (
            <div
              className={"qx-param" + (p.pluggable ? "" : " unpluggable") + (connected ? " connected" : "")}
              key={i}
              title={`${p.text} (${p.type})`}
            >
              <Handle
                type="target"
                position={Position.Left}
                id={`p${i}`}
                className={"qx-handle " + typeClass(p.type)}
                data-param={p.key}
              />
              {/* A short alias reads better on the canvas than a long display name. */}
              <span className="qx-param-label">{p.aliases[0] ?? p.key}</span>
            </div>
          );
        })}
      </div>
      <Handle
        type="source"
        position={Position.Right}
        id="out"
        className={"qx-handle qx-out " + typeClass(info?.natural)}
        title={info ? `output (${info.natural})` : "output"}
      />
    </div>
  );
});

// A text shown as it is, edited in place after a double click; Enter or leaving the field keeps it.
function InPlace(props: { value: string; multiline?: boolean; className: string; onChange: (v: string) => void }) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(props.value);
  if (!editing) {
    return (
      <div
        className={props.className}
        onDoubleClick={() => {
          setDraft(props.value);
          setEditing(true);
        }}
      >
        {props.value || <span className="dim">(double-click to write)</span>}
      </div>
    );
  }
  const done = () => {
    setEditing(false);
    if (draft !== props.value) props.onChange(draft);
  };
  const common = {
    className: props.className + " nodrag editing",
    autoFocus: true,
    value: draft,
    onBlur: done,
    onChange: (e: { target: { value: string } }) => setDraft(e.target.value),
  };
  return props.multiline ? (
    <textarea {...common} onKeyDown={(e) => e.key === "Escape" && setEditing(false)} />
  ) : (
    <input {...common} onKeyDown={(e) => (e.key === "Enter" ? done() : e.key === "Escape" && setEditing(false))} />
  );
}

const FrameBox = memo(function FrameBox({ data, selected }: NodeProps<FrameNode>) {
  return (
    <div
      className={"qx-frame" + (selected ? " selected" : "")}
      style={{ width: data.width, height: data.height }}
      data-frame={data.index}
    >
      <InPlace className="qx-frame-title" value={data.title} onChange={(t) => data.onTitle(data.index, t)} />
    </div>
  );
});

const NoteBox = memo(function NoteBox({ data, selected }: NodeProps<NoteNode>) {
  return (
    <div className={"qx-note" + (selected ? " selected" : "")} data-note={data.index}>
      <InPlace className="qx-note-text" multiline value={data.text} onChange={(t) => data.onText(data.index, t)} />
    </div>
  );
});

const nodeTypes = { qx: QxNode, frame: FrameBox, note: NoteBox };

export interface GraphCanvasProps {
  graph: Graph;
  catalog: Catalog;
  errors: Map<string, string>;
  selected: string | null;
  chosen: { ids: string[] } | null;
  thumbnails: Map<string, Thumbnail>;
  showThumbnails: boolean;
  viewing: string | null;
  onView: (id: string) => void;
  onSelect: (id: string | null) => void;
  onEdit: (g: Graph, merge?: string) => void;
  onMessage: (m: string) => void;
  onInit: (rf: ReactFlowInstance<AnyNode, FlowEdge>) => void;
}

const frameId = (i: number) => `frame:${i}`;
const noteId = (i: number) => `note:${i}`;
const indexOf = (id: string) => Number(id.slice(id.indexOf(":") + 1));

// The frames' rectangles around their nodes' boxes as the canvas has them now (dragged places,
// measured sizes).
function refitFrames(nodes: AnyNode[], graph: Graph): AnyNode[] {
  const box = new Map(
    nodes
      .filter((n) => n.type === "qx")
      .map((n) => [n.id, { p: n.position, m: n.measured, info: (n as QxFlowNode).data.info }]),
  );
  const at: Graph = {
    ...graph,
    nodes: graph.nodes.map((n) => {
      const b = box.get(n.id);
      return b ? { ...n, position: [b.p.x, b.p.y] } : n;
    }),
  };
  const size = (id: string) => {
    const b = box.get(id);
    return { w: b?.m?.width ?? nodeWidth(b?.info), h: b?.m?.height ?? nodeHeight(b?.info) };
  };
  return nodes.map((n) => {
    if (n.type !== "frame") return n;
    const group = graph.groups[n.data.index];
    const b = group && groupBounds(at, group, size);
    if (!b) return n;
    const same = n.position.x === b.x && n.position.y === b.y && n.data.width === b.w && n.data.height === b.h;
    return same ? n : { ...n, position: { x: b.x, y: b.y }, data: { ...n.data, width: b.w, height: b.h } };
  });
}

export function GraphCanvas(props: GraphCanvasProps) {
  const { graph, catalog, errors, selected, onSelect, onEdit, onMessage, thumbnails, showThumbnails } = props;
  const [nodes, setNodes] = useState<AnyNode[]>([]);

  // Frames and comments edit the graph they were drawn from, through refs-free callbacks that
  // always see the present graph.
  const onTitle = useCallback((i: number, t: string) => onEdit(setGroupTitle(graph, i, t)), [graph, onEdit]);
  const onText = useCallback((i: number, t: string) => onEdit(setComment(graph, i, { text: t })), [graph, onEdit]);

  // The canvas's nodes follow the graph; what React Flow measured and which node is selected stay.
  useEffect(() => {
    setNodes((prev) => {
      const old = new Map(prev.map((n) => [n.id, n]));
      const size = (id: string) => {
        const m = old.get(id)?.measured;
        const info = resolveType(catalog, graph.nodes.find((n) => n.id === id)?.type ?? "");
        return { w: m?.width ?? nodeWidth(info), h: m?.height ?? nodeHeight(info, showThumbnails) };
      };
      const frames: FrameNode[] = graph.groups.flatMap((group, index) => {
        const b = groupBounds(graph, group, size);
        if (!b) return [];
        const id = frameId(index);
        return [
          {
            id,
            type: "frame" as const,
            position: { x: b.x, y: b.y },
            // Drawn first, so behind the nodes; it follows its nodes rather than being dragged.
            draggable: false,
            selected: old.get(id)?.selected ?? false,
            data: { index, title: group.title, width: b.w, height: b.h, onTitle },
          },
        ];
      });
      const notes: NoteNode[] = graph.comments.map((c, index) => {
        const id = noteId(index);
        return {
          ...(old.get(id) as NoteNode | undefined),
          id,
          type: "note" as const,
          position: { x: c.at[0], y: c.at[1] },
          selected: old.get(id)?.selected ?? false,
          data: { index, text: c.text, onText },
        };
      });
      const qx: QxFlowNode[] = graph.nodes.map((n) => ({
        ...(old.get(n.id) as QxFlowNode | undefined),
        id: n.id,
        type: "qx" as const,
        position: { x: n.position[0], y: n.position[1] },
        selected: old.get(n.id)?.selected ?? false,
        data: {
          node: n,
          info: resolveType(catalog, n.type),
          isOutput: graph.output === n.id,
          isViewed: props.viewing === n.id,
          error: errors.get(n.id),
          thumbnail: thumbnails.get(n.id),
          showThumbnail: showThumbnails,
          onView: props.onView,
        },
      }));
      return [...frames, ...notes, ...qx];
    });
    // The selection is React Flow's (several nodes may be selected); `selected` only moves it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [graph, catalog, errors, thumbnails, showThumbnails, props.viewing, onTitle, onText]);

  // Nodes chosen outside the canvas (new or pasted ones, say) become the ones selected. `chosen` is
  // a new object at each choice, so choosing the same node again selects it again.
  const { chosen } = props;
  useEffect(() => {
    if (!chosen) return;
    const ids = new Set(chosen.ids);
    setNodes((prev) => prev.map((n) => (n.selected === ids.has(n.id) ? n : { ...n, selected: ids.has(n.id) })));
    // Runs after the effect above in the same commit, so a node added with the choice is there.
  }, [chosen]);

  // Which connections are selected: the graph holds none of that, React Flow reports it here.
  const [selectedEdges, setSelectedEdges] = useState<ReadonlySet<string>>(new Set());
  const onEdgesChange = useCallback((changes: EdgeChange<FlowEdge>[]) => {
    setSelectedEdges((old) => {
      const next = new Set(old);
      for (const c of changes) {
        if (c.type === "select") {
          if (c.selected) next.add(c.id);
          else next.delete(c.id);
        }
      }
      return next;
    });
  }, []);

  const flowEdges = useMemo<FlowEdge[]>(() => {
    return sceneEdges(graph).flatMap((e) => {
      const target = graph.nodes.find((n) => n.id === e.target);
      const source = graph.nodes.find((n) => n.id === e.source);
      const info = target && resolveType(catalog, target.type);
      const i = info ? paramIndex(info).lookup.get(e.key) : undefined;
      if (i === undefined) return [];
      const id = `${e.source}->${e.target}:${e.key}`;
      return [
        {
          id,
          source: e.source,
          target: e.target,
          sourceHandle: "out",
          targetHandle: `p${i}`,
          className: typeClass(source && resolveType(catalog, source.type)?.natural),
          data: { key: e.key },
          selected: selectedEdges.has(id),
        },
      ];
    });
  }, [graph, catalog, selectedEdges]);

  const onNodesChange = useCallback(
    (changes: NodeChange<AnyNode>[]) => {
      setNodes((nds) => {
        const next = applyNodeChanges(
          changes.filter((c) => c.type !== "remove"),
          nds,
        );
        // Frames follow their nodes as they are measured and dragged.
        const moved = changes.some((c) => (c.type === "dimensions" || c.type === "position") && !c.id.includes(":"));
        return moved && graph.groups.length ? refitFrames(next, graph) : next;
      });
      // One change list may deselect the old node and select the new one, in either order.
      const qx = (id: string) => !id.includes(":");
      const chosen = changes.find((c) => c.type === "select" && c.selected && qx(c.id));
      if (chosen && chosen.type === "select") onSelect(chosen.id);
      else if (changes.some((c) => c.type === "select" && !c.selected && c.id === selected)) onSelect(null);
    },
    [onSelect, selected, graph],
  );

  const onConnect = useCallback(
    (c: Connection) => {
      const target = graph.nodes.find((n) => n.id === c.target);
      const info = target && resolveType(catalog, target.type);
      if (!target || !info || !c.targetHandle) return;
      const i = Number(c.targetHandle.slice(1));
      const err = connectionError(graph, c.source, c.target);
      if (err) {
        onMessage(err);
        return;
      }
      const idx = paramIndex(info);
      const { keys } = entryOf(target.params, idx, i);
      onEdit(connect(graph, c.source, c.target, keys.length ? keys[keys.length - 1] : idx.keys[i], keys));
    },
    [graph, catalog, onEdit, onMessage],
  );

  return (
    <ReactFlow<AnyNode, FlowEdge>
      nodes={nodes}
      edges={flowEdges}
      nodeTypes={nodeTypes}
      onNodesChange={onNodesChange}
      onEdgesChange={onEdgesChange}
      onConnect={onConnect}
      isValidConnection={(c) => c.source !== c.target}
      onNodeDragStop={(_, __, dragged) => {
        let g = moveNodes(
          graph,
          new Map(dragged.filter((n) => n.type === "qx").map((n) => [n.id, [n.position.x, n.position.y] as Point])),
        );
        for (const n of dragged)
          if (n.type === "note") g = setComment(g, indexOf(n.id), { at: [n.position.x, n.position.y] });
        onEdit(g);
      }}
      onDelete={({ nodes: gone, edges: cut }) => {
        const qx = gone.filter((n) => n.type === "qx");
        let g = removeNodes(
          graph,
          qx.map((n) => n.id),
        );
        for (const e of cut) {
          if (qx.some((n) => n.id === e.target)) continue;
          g = setEntry(g, e.target, "params", (e.data as { key: string }).key, undefined);
        }
        g = removeComments(
          g,
          gone.filter((n) => n.type === "note").map((n) => indexOf(n.id)),
        );
        // Frames last to first, so that the indices still hold.
        for (const i of gone
          .filter((n) => n.type === "frame")
          .map((n) => indexOf(n.id))
          .sort((a, b) => b - a))
          g = removeGroup(g, i);
        onEdit(g);
        if (qx.some((n) => n.id === selected)) onSelect(null);
      }}
      onNodeClick={(_, n) => n.type === "qx" && onSelect(n.id)}
      onPaneClick={() => onSelect(null)}
      onInit={props.onInit}
      deleteKeyCode={["Delete", "Backspace"]}
      // A double click edits a frame's title or a comment; the controls zoom.
      zoomOnDoubleClick={false}
      // Sockets sit one parameter row (19 px) apart: a release snaps only to the one it is on.
      connectionRadius={8}
      minZoom={0.1}
      fitView
      proOptions={{ hideAttribution: false }}
    >
      <Background color="#2a323b" />
      <Controls />
      <MiniMap pannable zoomable bgColor="#11161b" maskColor="rgba(40, 50, 60, 0.6)" nodeColor="#3b4653" />
    </ReactFlow>
  );
}

export type { AnyNode, QxFlowNode };
