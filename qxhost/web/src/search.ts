// Ranked search over the catalogue: what a node artist types ("noise", "mix", "curve") finds the
// node they mean first. A type scores by its best kind of match: the whole name, a prefix of the
// name, a word of the name (or a prefix of one), the query's words all among the name's words,
// the letters of the query in order in the name, then the summary. Ties keep the catalogue's
// order.
import type { CatalogNode } from "./catalog";

// Higher is better; 0 is no match.
export const Score = {
  exact: 700,
  prefix: 600,
  word: 500,
  wordPrefix: 400,
  allWords: 300,
  fuzzy: 200,
  summary: 100,
} as const;

function words(s: string): string[] {
  return s
    .toLowerCase()
    .split(/[^a-z0-9]+/)
    .filter(Boolean);
}

// Whether the letters of q appear in s in order (s, q lower case, q without blanks).
function subsequence(s: string, q: string): boolean {
  let i = 0;
  for (const c of s) if (c === q[i] && ++i === q.length) return true;
  return q.length === 0;
}

export function score(c: CatalogNode, query: string): number {
  const q = query.trim().toLowerCase();
  if (!q) return 0;
  const names = [c.name, c.factoryName].map((s) => s.toLowerCase());
  if (names.some((n) => n === q)) return Score.exact;
  if (names.some((n) => n.startsWith(q))) return Score.prefix;
  const nameWords = names.flatMap(words);
  const qWords = words(q);
  if (qWords.length === 1 && nameWords.includes(qWords[0])) return Score.word;
  if (qWords.length === 1 && nameWords.some((w) => w.startsWith(qWords[0]))) return Score.wordPrefix;
  if (qWords.length > 1 && qWords.every((w) => nameWords.some((n) => n.startsWith(w)))) return Score.allWords;
  const compact = q.replace(/\s+/g, "");
  if (compact.length >= 2 && names.some((n) => subsequence(n.replace(/\s+/g, ""), compact))) return Score.fuzzy;
  const summaryWords = words(c.summary);
  if (qWords.length && qWords.every((w) => summaryWords.some((s) => s.startsWith(w)))) return Score.summary;
  return 0;
}

// The matching types, best first; every type in the catalogue's order for an empty query.
export function rank(nodes: CatalogNode[], query: string): CatalogNode[] {
  if (!query.trim()) return nodes;
  return nodes
    .map((c, i) => ({ c, i, s: score(c, query) }))
    .filter((x) => x.s > 0)
    .sort((a, b) => b.s - a.s || a.i - b.i)
    .map((x) => x.c);
}
