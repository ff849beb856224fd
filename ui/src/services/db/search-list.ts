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
  private loaded = false
  private readonly orders = new Map<string, string[]>()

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

  get isReady(): boolean {
    return this.loaded && !this.closed
  }

  private async fill(): Promise<void> {
    const info = await this.db.info()
    // In slices, so no single read holds the database for seconds.
    let startkey: string | undefined
    for (;;) {
      const page = await this.db.allDocs({
        include_docs: true,
        limit: 2000,
        ...(startkey === undefined ? {} : { startkey, skip: 1 }),
      })
      for (const row of page.rows) {
        if (row.id.startsWith('_design/') || !row.doc) continue
        this.entries.set(row.id, this.project(row.doc as Record<string, unknown>))
      }
      if (page.rows.length < 2000 || this.closed) break
      startkey = page.rows[page.rows.length - 1].id
    }
    if (this.closed) return
    // Replays whatever changed since the snapshot, then follows live.
    this.feed = this.db
      .changes({ live: true, since: info.update_seq, include_docs: true })
      .on('change', (c) => {
        if (c.id.startsWith('_design/')) return
        if (c.deleted || !c.doc) this.entries.delete(c.id)
        else this.entries.set(c.id, this.project(c.doc as Record<string, unknown>))
        this.orders.clear()
      })
    this.feed.on('error', () => undefined)
    this.orders.clear()
    this.loaded = true
  }

  /** Applies a write made through this page at once, before the feed reports it. */
  apply(id: string, doc: Record<string, unknown> | null): void {
    if (!this.ready) return
    if (doc) this.entries.set(id, this.project(doc))
    else this.entries.delete(id)
    this.orders.clear()
  }

  /** All ids in one order, kept until the next change. */
  ordered(name: string, compare: (a: SearchEntry, b: SearchEntry) => number): string[] {
    let ids = this.orders.get(name)
    if (!ids) {
      ids = [...this.entries.values()].sort(compare).map((e) => e.id)
      this.orders.set(name, ids)
    }
    return ids
  }

  /**
   * Ids of the entries whose text contains the keyword (see `containsKeyword`), most
   * recently updated first. Kept until the next change, so the next page of the same
   * search costs nothing.
   */
  async matching(keyword: string): Promise<string[]> {
    await this.load()
    const name = `keyword:${keyword.toLowerCase()}`
    let ids = this.orders.get(name)
    if (!ids) {
      const hits: SearchEntry[] = []
      for (const e of this.entries.values()) if (containsKeyword(e.text, keyword)) hits.push(e)
      ids = hits.sort(byUpdateTimeDesc).map((e) => e.id)
      this.orders.set(name, ids)
    }
    return ids
  }

  /** Whether the loaded list holds this id; only meaningful once `isReady`. */
  has(id: string): boolean {
    return this.entries.has(id)
  }

  idsWithPrefix(prefix: string): string[] {
    const out: string[] = []
    for (const id of this.entries.keys()) if (id.startsWith(prefix)) out.push(id)
    return out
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
