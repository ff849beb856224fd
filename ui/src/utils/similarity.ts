import { Converter } from 'opencc-js/t2cn'

// Hong Kong Traditional to mainland Simplified. Made on the first match, not when the
// page starts: building its tables takes about 100 ms and 2 MiB, and matching runs only
// when the user edits a song's metadata or a scan looks it up.
let toSimplified: ((text: string) => string) | null = null

/** Edit distance with unit costs, one rolling row of the table. */
export function levenshtein(a: string, b: string): number {
  const x = [...a]
  const y = [...b]
  const row = Array.from({ length: y.length + 1 }, (_, j) => j)
  for (let i = 1; i <= x.length; i++) {
    let diag = row[0]
    row[0] = i
    for (let j = 1; j <= y.length; j++) {
      const up = row[j]
      row[j] = Math.min(row[j] + 1, row[j - 1] + 1, diag + (x[i - 1] === y[j - 1] ? 0 : 1))
      diag = up
    }
  }
  return row[y.length]
}

export function normaliseForMatch(text: string): string {
  toSimplified ??= Converter({ from: 'hk', to: 'cn' })
  return toSimplified(text.toLowerCase())
}

/**
 * 1 − distance ÷ longer length. The lengths are those of the texts as given, before
 * lower-casing and conversion.
 */
export function similarity(a: string, b: string): number {
  const longer = Math.max([...a].length, [...b].length)
  if (longer === 0) return 1
  return 1 - levenshtein(normaliseForMatch(a), normaliseForMatch(b)) / longer
}

export const SIMILARITY_THRESHOLD = 0.75
