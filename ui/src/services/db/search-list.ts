// A small in-memory projection of a collection (id, lower-cased name, sort fields),
// loaded once and kept current by the change feed. Substring search and the orderings
// that no single index serves run over it; the matching documents are then read by id.
// A Mango $regex would scan every document instead.
import type { ChangeHandle, DocChange } from './changes'
import type { Database } from './pouch'

export interface SearchEntry {
  id: string
  /** Lower-cased name used for keyword matching. */
  text: string
  updateTime: number
  [field: string]: unknown
}

export type Projection = (doc: Readonly<Record<string, unknown>>) => SearchEntry

/** Hands every later batch of the collection's changes to `listener`. */
export type ChangeListen = (listener: (batch: DocChange[]) => void) => ChangeHandle

export class SearchList {
  private readonly entries = new Map<string, SearchEntry>()
  private ready: Promise<void> | null = null
  private feed: ChangeHandle | null = null
  /**
   * Revisions this page wrote and already applied, until the feed reports them: the feed
   * then has nothing to read. A scan writes a thousand songs at once, and reading each one
   * back cost the page as much time and memory again as the write itself.
   */
  private readonly applied = new Map<string, string>()
  private closed = false
  private loaded = false
  private readonly orders = new Map<string, string[]>()

  private tail: Promise<void> = Promise.resolve()

  /**
   * @param listen follows the collection's changes from now on; the collection's shared
   *   feed, so a write is read from the database once for all its listeners.
   */
  constructor(
    private readonly db: Database,
    private readonly project: Projection,
    private readonly listen: ChangeListen,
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
    // Following before the snapshot is read: a change made meanwhile reaches the list
    // either way, and the feed's copy is read after the change, so the newer one wins.
    this.feed ??= this.listen((batch) => {
      // One batch after the other: a batch waiting on its reads holds back the next.
      this.tail = this.tail.then(() => this.follow(batch)).catch(() => undefined)
    })
    try {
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
    } catch (e) {
      this.feed?.remove()
      this.feed = null
      throw e
    }
    if (this.closed) return
    this.orders.clear()
    this.loaded = true
  }

  /**
   * Changes from the feed: deletions leave; documents at a revision this page applied
   * already are skipped, the others (another window's writes, the replicator's) are taken
   * from the feed's copy, or read in one go where the feed brought none. A change older
   * than what this page applied is stale and skipped too.
   */
  private async follow(batch: DocChange[]): Promise<void> {
    const read: string[] = []
    for (const { id, doc, body } of batch) {
      if (id.startsWith('_design/')) continue
      const mine = this.applied.get(id)
      if (mine !== undefined) {
        if (generation(doc.rev) < generation(mine)) continue
        this.applied.delete(id)
        if (doc.rev === mine) continue
      }
      if (doc.deleted) this.entries.delete(id)
      else if (body) this.entries.set(id, this.project(body))
      else read.push(id)
    }
    if (read.length > 0 && !this.closed) {
      const res = await this.db.allDocs({ keys: read, include_docs: true })
      for (const row of res.rows) {
        // Written through this page while it was read: that copy is the newer one.
        if (this.applied.has(row.key)) continue
        if ('doc' in row && row.doc) this.entries.set(row.key, this.project(row.doc))
        else this.entries.delete(row.key)
      }
    }
    this.orders.clear()
  }

  /**
   * Applies a write made through this page at once, before the feed reports it; `rev` is
   * the revision written (the document's own `_rev`, or the deletion's).
   */
  apply(id: string, doc: Record<string, unknown> | null, rev?: string): void {
    if (!this.ready) return
    if (doc) this.entries.set(id, this.project(doc))
    else this.entries.delete(id)
    const written = rev ?? (doc?._rev as string | undefined)
    // Only while the feed runs: it is what forgets them again.
    if (written && this.feed) this.applied.set(id, written)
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
    this.feed?.remove()
    this.feed = null
    this.applied.clear()
  }
}

/** The number before the dash of a revision ("3-abc" is 3). */
function generation(rev: string): number {
  return parseInt(rev, 10) || 0
}

/** Keyword as a plain, case-insensitive substring: no character has a pattern meaning. */
export function containsKeyword(text: string, keyword: string): boolean {
  return text.includes(keyword.toLowerCase())
}

export function byUpdateTimeDesc(a: SearchEntry, b: SearchEntry): number {
  return b.updateTime - a.updateTime || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)
}
