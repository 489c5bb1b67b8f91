// Every node type of the catalogue by category, with a search box over names and summaries.
import { useMemo, useState } from "react";
import type { Catalog, CatalogNode } from "./catalog";

export function Palette(props: { catalog: Catalog; onAdd: (c: CatalogNode) => void }) {
  const [query, setQuery] = useState("");
  const groups = useMemo(() => {
    const q = query.trim().toLowerCase();
    const hit = (c: CatalogNode) =>
      !q ||
      c.name.toLowerCase().includes(q) ||
      c.factoryName.toLowerCase().includes(q) ||
      c.summary.toLowerCase().includes(q);
    const by = new Map<string, CatalogNode[]>();
    for (const c of props.catalog.nodes.filter(hit)) by.set(c.category, [...(by.get(c.category) ?? []), c]);
    return [...by.entries()];
  }, [props.catalog, query]);
  return (
    <div className="palette">
      <input
        className="search"
        type="search"
        placeholder="search nodes"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          const first = groups[0]?.[1][0];
          if (e.key === "Enter" && first) props.onAdd(first);
        }}
      />
      {groups.map(([category, nodes]) => (
        <div key={category} className="palette-group">
          <h3>{category}</h3>
          {nodes.map((c) => (
            <button
              key={c.typeId}
              className="palette-item"
              data-type={c.name}
              title={c.summary}
              onClick={() => props.onAdd(c)}
            >
              {c.name}
            </button>
          ))}
        </div>
      ))}
      {groups.length === 0 && <p className="help">no node type matches "{query}"</p>}
    </div>
  );
}
