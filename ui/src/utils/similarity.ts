// Hong Kong Traditional to mainland Simplified, a chunk of its own loaded at the first
// match: its dictionaries are a third of the page's script, and matching runs only when
// the user edits a song's metadata or a scan looks it up. The converter is built then too:
// building its tables takes about 100 ms and 2 MiB.
import { loadOnce } from './load-once'

// Tried again at the next match if the chunk did not arrive.
const converter = loadOnce(() =>
  import('opencc-js/t2cn').then(({ Converter }) => Converter({ from: 'hk', to: 'cn' })),
)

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

export async function normaliseForMatch(text: string): Promise<string> {
  return (await converter())(text.toLowerCase())
}

/**
 * 1 − distance ÷ longer length. The lengths are those of the texts as given, before
 * lower-casing and conversion.
 */
export async function similarity(a: string, b: string): Promise<number> {
  const longer = Math.max([...a].length, [...b].length)
  if (longer === 0) return 1
  const [x, y] = await Promise.all([normaliseForMatch(a), normaliseForMatch(b)])
  return 1 - levenshtein(x, y) / longer
}

export const SIMILARITY_THRESHOLD = 0.75
