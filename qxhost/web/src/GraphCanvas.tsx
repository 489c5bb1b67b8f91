// The canvas of nodes and connections (React Flow). Every parameter is an input socket on the
// left of its node, the node's output a socket on the right; a connection from an output to a
// parameter sets that parameter to {"node": id}.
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

export interface NodeData extends Record<string, unknown> {
  node: SceneNode;
  info: CatalogNode | undefined;
  isOutput: boolean;
  error?: string;
}

type QxFlowNode = FlowNode<NodeData, "qx">;

// The height the layout reserves for a node of the canvas, before it is measured.
export function nodeHeight(info: CatalogNode | undefined): number {
  return 46 + 19 * (info?.params.length ?? 0);
}

const QxNode = memo(function QxNode({ data, selected }: NodeProps<QxFlowNode>) {
  const { node, info, isOutput, error } = data;
  const idx = info ? paramIndex(info) : undefined;
  return (
    <div
      className={"qx-node" + (selected ? " selected" : "") + (isOutput ? " output" : "") + (error ? " has-error" : "")}
      data-node-id={node.id}
    >
      <div className="qx-node-head" title={info?.summary}>
        <span className="qx-node-type">{info?.name ?? node.type}</span>
        <span className="qx-node-id">{node.id}</span>
        {isOutput && <span className="qx-output-badge">output</span>}
      </div>
      {error && <div className="qx-node-error">{error}</div>}
      <div className="qx-node-params">
        {info?.params.map((p, i) => {
          const linked = idx && entryOf(node.params, idx, i).value;
          const connected = typeof linked === "object" && linked !== null && !Array.isArray(linked);
          return (
            <div
              className={"qx-param" + (p.pluggable ? "" : " unpluggable") + (connected ? " connected" : "")}
              key={i}
              title={p.text}
            >
              <Handle type="target" position={Position.Left} id={`p${i}`} className="qx-handle" data-param={p.key} />
              {/* A short alias reads better on the canvas than a long display name. */}
              <span className="qx-param-label">{p.aliases[0] ?? p.key}</span>
            </div>
          );
        })}
      </div>
      <Handle type="source" position={Position.Right} id="out" className="qx-handle qx-out" />
    </div>
  );
});

const nodeTypes = { qx: QxNode };

export interface GraphCanvasProps {
  graph: Graph;
  catalog: Catalog;
  errors: Map<string, string>;
  selected: string | null;
  chosen: { id: string } | null;
  onSelect: (id: string | null) => void;
  onEdit: (g: Graph, merge?: string) => void;
  onMessage: (m: string) => void;
  onInit: (rf: ReactFlowInstance<QxFlowNode, FlowEdge>) => void;
}

export function GraphCanvas(props: GraphCanvasProps) {
  const { graph, catalog, errors, selected, onSelect, onEdit, onMessage } = props;
  const [nodes, setNodes] = useState<QxFlowNode[]>([]);

  // The canvas's nodes follow the graph; what React Flow measured and which node is selected stay.
  useEffect(() => {
    setNodes((prev) => {
      const old = new Map(prev.map((n) => [n.id, n]));
      return graph.nodes.map((n) => ({
        ...old.get(n.id),
        id: n.id,
        type: "qx" as const,
        position: { x: n.position[0], y: n.position[1] },
        selected: old.get(n.id)?.selected ?? false,
        data: { node: n, info: resolveType(catalog, n.type), isOutput: graph.output === n.id, error: errors.get(n.id) },
      }));
    });
    // The selection is React Flow's (several nodes may be selected); `selected` only moves it.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [graph, catalog, errors]);

  // A node chosen outside the canvas (a new node, say) becomes the one selected. `chosen` is a new
  // object at each choice, so choosing the same node again selects it again.
  const { chosen } = props;
  useEffect(() => {
    if (!chosen) return;
    setNodes((prev) =>
      prev.map((n) => (n.selected === (n.id === chosen.id) ? n : { ...n, selected: n.id === chosen.id })),
    );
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
      const info = target && resolveType(catalog, target.type);
      const i = info ? paramIndex(info).lookup.get(e.key) : undefined;
      if (i === undefined) return [];
      return [
        {
          id: `${e.source}->${e.target}:${e.key}`,
          source: e.source,
          target: e.target,
          sourceHandle: "out",
          targetHandle: `p${i}`,
          data: { key: e.key },
          selected: selectedEdges.has(`${e.source}->${e.target}:${e.key}`),
        },
      ];
    });
  }, [graph, catalog, selectedEdges]);

  const onNodesChange = useCallback(
    (changes: NodeChange<QxFlowNode>[]) => {
      setNodes((nds) =>
        applyNodeChanges(
          changes.filter((c) => c.type !== "remove"),
          nds,
        ),
      );
      // One change list may deselect the old node and select the new one, in either order.
      const chosen = changes.find((c) => c.type === "select" && c.selected);
      if (chosen && chosen.type === "select") onSelect(chosen.id);
      else if (changes.some((c) => c.type === "select" && !c.selected && c.id === selected)) onSelect(null);
    },
    [onSelect, selected],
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
    <ReactFlow<QxFlowNode, FlowEdge>
      nodes={nodes}
      edges={flowEdges}
      nodeTypes={nodeTypes}
      onNodesChange={onNodesChange}
      onEdgesChange={onEdgesChange}
      onConnect={onConnect}
      isValidConnection={(c) => c.source !== c.target}
      onNodeDragStop={(_, __, dragged) => {
        onEdit(moveNodes(graph, new Map(dragged.map((n) => [n.id, [n.position.x, n.position.y] as Point]))));
      }}
      onDelete={({ nodes: gone, edges: cut }) => {
        let g = removeNodes(
          graph,
          gone.map((n) => n.id),
        );
        for (const e of cut) {
          if (gone.some((n) => n.id === e.target)) continue;
          g = setEntry(g, e.target, "params", (e.data as { key: string }).key, undefined);
        }
        onEdit(g);
        if (gone.some((n) => n.id === selected)) onSelect(null);
      }}
      onNodeClick={(_, n) => onSelect(n.id)}
      onPaneClick={() => onSelect(null)}
      onInit={props.onInit}
      deleteKeyCode={["Delete", "Backspace"]}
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

export type { QxFlowNode };
