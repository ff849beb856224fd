// A small in-memory projection of a collection (id, lower-cased name, sort fields),
// loaded once and kept current by the change feed. Substring search and the orderings
// that no single index serves run over it; the matching documents are then read by id.
// A Mango $regex would scan every document instead.
import type { Database } from './pouch'

export interface SearchEntry {
  id: string
  /** Lower-cased name used for keyword matching. */
  text: string
  updateTime: number
  [field: string]: unknown
}

export type Projection = (doc: Record<string, unknown>) => SearchEntry

export class SearchList {
  private readonly entries = new Map<string, SearchEntry>()
  private ready: Promise<void> | null = null
  private feed: PouchDB.Core.Changes<Record<string, unknown>> | null = null
  private closed = false

  constructor(
    private readonly db: Database,
    private readonly project: Projection,
  ) {}

  /** Loads on first use; later calls share the same load. */
  load(): Promise<void> {
    this.ready ??= this.fill().catch((e) => {
      this.ready = null
      throw e
    })
    return this.ready
  }

  private async fill(): Promise<void> {
    const info = await this.db.info()
    const all = await this.db.allDocs({ include_docs: true })
    for (const row of all.rows) {
      if (row.id.startsWith('_design/') || !row.doc) continue
      this.entries.set(row.id, this.project(row.doc as Record<string, unknown>))
    }
    if (this.closed) return
    // Replays whatever changed since the snapshot, then follows live.
    this.feed = this.db
      .changes({ live: true, since: info.update_seq, include_docs: true })
      .on('change', (c) => {
        if (c.id.startsWith('_design/')) return
        if (c.deleted || !c.doc) this.entries.delete(c.id)
        else this.entries.set(c.id, this.project(c.doc as Record<string, unknown>))
      })
    this.feed.on('error', () => undefined)
  }

  /** Applies a write made through this page at once, before the feed reports it. */
  apply(id: string, doc: Record<string, unknown> | null): void {
    if (!this.ready) return
    if (doc) this.entries.set(id, this.project(doc))
    else this.entries.delete(id)
  }

  async filter(pred: (e: SearchEntry) => boolean): Promise<SearchEntry[]> {
    await this.load()
    const out: SearchEntry[] = []
    for (const e of this.entries.values()) if (pred(e)) out.push(e)
    return out
  }

  close(): void {
    this.closed = true
    this.feed?.cancel()
    this.feed = null
  }
}

/** Keyword as a plain, case-insensitive substring: no character has a pattern meaning. */
export function containsKeyword(text: string, keyword: string): boolean {
  return text.includes(keyword.toLowerCase())
}

export function byUpdateTimeDesc(a: SearchEntry, b: SearchEntry): number {
  return b.updateTime - a.updateTime || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)
}
