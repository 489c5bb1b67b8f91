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

export interface InspectorProps {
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
    return <input type="checkbox" name={name} checked={toNumber(value) === 1} onChange={(e) => set(e.target.checked ? 1 : 0)} />;
  }
  if (p.type in vectorSize) {
    return <VectorField value={value} size={vectorSize[p.type]} color={p.type === "Color"} name={name} onChange={set} />;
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

export function Inspector({ graph, node, info, error, onEdit, onSetOutput }: InspectorProps) {
  if (!info) {
    return (
      <div className="inspector">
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
    <div className="inspector" data-node={node.id}>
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
                <button className="link-button" title="back to the default" onClick={() => write("params", i, undefined)}>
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
      {info.curves.length > 0 && <h3>Curves</h3>}
      {info.curves.map((c, i) => (
        <div className="param" key={`c${i}`}>
          <div className="param-head">
            <span className="param-name">{indices.curves.keys[i]}</span>
            {entryOf(node.curves, indices.curves, i).keys.length > 0 && (
              <button className="link-button" onClick={() => write("curves", i, undefined)}>
                reset
              </button>
            )}
          </div>
          <div className="help small">{c.input}</div>
          <CurveEditor
            curve={c}
            name={indices.curves.keys[i]}
            value={entryOf(node.curves, indices.curves, i).value}
            onChange={(v, merge) => write("curves", i, v, merge)}
          />
          <div className="help small">{c.text}</div>
        </div>
      ))}
      {info.gradients.length > 0 && <h3>Gradients</h3>}
      {info.gradients.map((gr, i) => (
        <div className="param" key={`g${i}`}>
          <div className="param-head">
            <span className="param-name">{indices.gradients.keys[i]}</span>
            {entryOf(node.gradients, indices.gradients, i).keys.length > 0 && (
              <button className="link-button" onClick={() => write("gradients", i, undefined)}>
                reset
              </button>
            )}
          </div>
          <GradientEditor
            gradient={gr}
            name={indices.gradients.keys[i]}
            value={entryOf(node.gradients, indices.gradients, i).value}
            onChange={(v, merge) => write("gradients", i, v, merge)}
          />
          <div className="help small">{gr.text}</div>
        </div>
      ))}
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
