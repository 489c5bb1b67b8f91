// Every node type of the catalogue by category; a query shows the matches ranked (search.ts), best
// first, and Enter adds the best.
import { useMemo, useState } from "react";
import type { Catalog, CatalogNode } from "./catalog";
import { rank } from "./search";

export function Palette(props: { catalog: Catalog; onAdd: (c: CatalogNode) => void }) {
  const [query, setQuery] = useState("");
  const ranked = useMemo(() => rank(props.catalog.nodes, query), [props.catalog, query]);
  const groups = useMemo(() => {
    if (query.trim()) return [["matches", ranked] as [string, CatalogNode[]]];
    const by = new Map<string, CatalogNode[]>();
    for (const c of ranked) by.set(c.category, [...(by.get(c.category) ?? []), c]);
    return [...by.entries()];
  }, [ranked, query]);
  const item = (c: CatalogNode, best: boolean) => (
    <button
      key={c.typeId}
      className={"palette-item" + (best ? " best" : "")}
      data-type={c.name}
      title={c.summary}
      onClick={() => props.onAdd(c)}
    >
      {c.name}
    </button>
  );
  return (
    <div className="palette">
      <input
        className="search"
        type="search"
        placeholder="search nodes (/)"
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && query.trim() && ranked[0]) props.onAdd(ranked[0]);
          if (e.key === "Escape") (e.target as HTMLInputElement).blur();
        }}
      />
      {groups.map(([category, nodes]) => (
        <div key={category} className="palette-group">
          <h3>{category}</h3>
          {nodes.map((c, i) => item(c, query.trim() !== "" && i === 0))}
        </div>
      ))}
      {ranked.length === 0 && <p className="help">no node type matches "{query}"</p>}
    </div>
  );
}
