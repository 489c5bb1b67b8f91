// The panel of the chosen node: a widget per parameter (by its type, range, widget kind and list
// entries), the curve and gradient editors, and the catalogue's help texts.
import type { CatalogNode, CatalogParam } from "./catalog";
import { finiteRange, fromNumber, toNumber } from "./catalog";
import { CurveEditor } from "./CurveEditor";
import { GradientEditor } from "./GradientEditor";
import {
  curveIndex,
  entryOf,
  gradientIndex,
  linkTarget,
  paramIndex,
  setEntry,
  type EntryIndex,
  type Graph,
  type Json,
  type SceneNode,
} from "./scene";
import { NumberField, Slider, VectorField } from "./widgets";

type Section = "params" | "curves" | "gradients";

export interface NodePanelProps {
  graph: Graph;
  node: SceneNode;
  info: CatalogNode | undefined;
  error?: string;
  onEdit: (g: Graph, merge?: string) => void;
  onSetOutput: (id: string) => void;
}

const vectorSize: Record<string, number> = { Vec3d: 3, Color: 3, Vec4d: 4 };

function ParamWidget(props: { p: CatalogParam; value: Json; set: (v: Json, merge?: string) => void }) {
  const { p, value, set } = props;
  const name = `param-${p.key}`;
  if (p.entries && p.entries.length) {
    const x = toNumber(value);
    return (
      <select name={name} value={String(x)} onChange={(e) => set(Number(e.target.value))}>
        {!p.entries.some((e) => e.value === x) && <option value={String(x)}>{x} (not listed)</option>}
        {p.entries.map((e) => (
          <option key={e.value} value={String(e.value)}>
            {e.label} ({e.value})
          </option>
        ))}
      </select>
    );
  }
  if (p.widgetKind === 3) {
    // Only 1 counts as on for these switches.
    return (
      <input
        type="checkbox"
        name={name}
        checked={toNumber(value) === 1}
        onChange={(e) => set(e.target.checked ? 1 : 0)}
      />
    );
  }
  if (p.type in vectorSize) {
    return (
      <VectorField value={value} size={vectorSize[p.type]} color={p.type === "Color"} name={name} onChange={set} />
    );
  }
  const integer = p.type === "int";
  const range = finiteRange(p);
  const x = toNumber(value);
  return (
    <span className="scalar">
      <NumberField value={x} integer={integer} name={name} onChange={(v) => set(fromNumber(v))} />
      {range && <Slider value={x} range={range} integer={integer} onChange={(v) => set(v, `slider:${p.key}`)} />}
    </span>
  );
}

export function NodePanel({ graph, node, info, error, onEdit, onSetOutput }: NodePanelProps) {
  if (!info) {
    return (
      <div className="node-panel">
        <h2>{node.id}</h2>
        <p className="error">unknown node type "{node.type}"</p>
      </div>
    );
  }
  const indices: Record<Section, EntryIndex> = {
    params: paramIndex(info),
    curves: curveIndex(info),
    gradients: gradientIndex(info),
  };
  // Writes entry i of a section under the key the scene already uses for it, else the
  // catalogue's; `undefined` returns it to the node's default.
  const write = (section: Section, i: number, v: Json | undefined, merge?: string) => {
    const { keys } = entryOf(node[section], indices[section], i);
    const key = keys.length ? keys[keys.length - 1] : indices[section].keys[i];
    onEdit(setEntry(graph, node.id, section, key, v, keys), merge && `${node.id}:${merge}`);
  };
  const isOutput = graph.output === node.id;
  return (
    <div className="node-panel" data-node={node.id}>
      <h2>
        {info.name} <span className="node-id">{node.id}</span>
      </h2>
      <div className="row">
        <button id="set-output" disabled={isOutput} onClick={() => onSetOutput(node.id)}>
          {isOutput ? "this is the output" : "use as output"}
        </button>
      </div>
      {error && <p className="error node-error">{error}</p>}
      <p className="help">{info.summary}</p>
      {info.params.length > 0 && <h3>Parameters</h3>}
      {info.params.map((p, i) => {
        const { keys, value } = entryOf(node.params, indices.params, i);
        const source = linkTarget(value);
        return (
          <div className="param" key={i} data-param={p.key}>
            <div className="param-head">
              <span className="param-name" title={p.text}>
                {p.key}
              </span>
              <span className="param-type">{p.type}</span>
              {keys.length > 0 && (
                <button
                  className="link-button"
                  title="back to the default"
                  onClick={() => write("params", i, undefined)}
                >
                  {source !== undefined ? "disconnect" : "reset"}
                </button>
              )}
            </div>
            {source !== undefined ? (
              <div className="connected">← {source}</div>
            ) : (
              <ParamWidget p={p} value={value ?? p.default} set={(v, merge) => write("params", i, v, merge)} />
            )}
            <div className="help small">{p.text}</div>
          </div>
        );
      })}
      {(["curves", "gradients"] as const).map((section) => {
        const list = section === "curves" ? info.curves : info.gradients;
        if (!list.length) return null;
        return (
          <div key={section}>
            <h3>{section === "curves" ? "Curves" : "Gradients"}</h3>
            {list.map((_, i) => {
              const key = indices[section].keys[i];
              const { keys, value } = entryOf(node[section], indices[section], i);
              const set = (v: Json, merge?: string) => write(section, i, v, merge);
              const c = section === "curves" ? info.curves[i] : undefined;
              const g = section === "gradients" ? info.gradients[i] : undefined;
              return (
                <div className="param" key={i}>
                  <div className="param-head">
                    <span className="param-name">{key}</span>
                    {keys.length > 0 && (
                      <button
                        className="link-button"
                        title="back to the default"
                        onClick={() => write(section, i, undefined)}
                      >
                        reset
                      </button>
                    )}
                  </div>
                  {c && <div className="help small">{c.input}</div>}
                  {c && <CurveEditor curve={c} name={key} value={value} onChange={set} />}
                  {g && <GradientEditor gradient={g} name={key} value={value} onChange={set} />}
                  <div className="help small">{(c ?? g)!.text}</div>
                </div>
              );
            })}
          </div>
        );
      })}
      {info.notes.length > 0 && (
        <>
          <h3>Notes</h3>
          <ul className="help">
            {info.notes.map((n, i) => (
              <li key={i}>{n}</li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}
