export interface LyricLine {
  /** Milliseconds. */
  start: number
  end: number
  duration: number
  text: string
}

/** How long the last line lasts: nothing follows it to end it. */
export const LAST_LINE_MS = 60000

const TIME_TAG = /\[(\d{2}):(\d{2})\.(\d{2,3})\]/g

/** LRC text to timed lines in time order; header lines and lines without text are dropped. */
export function lrcFormat(text: string): LyricLine[] {
  const entries: { time: number; text: string }[] = []
  for (const line of text.trim().split('\n')) {
    if (line.trim() === '') continue
    const tags = [...line.matchAll(TIME_TAG)]
    if (tags.length === 0) continue
    let rest = line
    const times = tags.map(([tag, mm, ss, frac]) => {
      rest = rest.replace(tag, '')
      return Number(mm) * 60000 + Number(ss) * 1000 + Number(frac.padEnd(3, '0').slice(0, 3))
    })
    const words = rest.trim()
    if (words === '') continue
    for (const time of times) entries.push({ time, text: words })
  }
  entries.sort((a, b) => a.time - b.time)
  return entries.map((e, i) => {
    const end = i + 1 < entries.length ? entries[i + 1].time : e.time + LAST_LINE_MS
    return { start: e.time, end, duration: end - e.time, text: e.text }
  })
}
