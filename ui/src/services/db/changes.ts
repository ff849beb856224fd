import type { Database } from './pouch'
import { observePulledWrites } from './pulled-writes'

export interface DocChange {
  id: string
  /**
   * `created`: the document is new in this database. A document made here starts at a
   * "1-" revision; one pulled from another installation may arrive at any revision, and
   * is new here when none of its earlier revisions was ever stored here.
   */
  doc: {
    id: string
    rev: string
    deleted: boolean
    created: boolean
    /**
     * The document has hidden revisions besides `rev` (edits made elsewhere at once), as
     * found when the feed read it; a write made through this page is not checked.
     */
    conflicted?: boolean
  }
  /**
   * The document at `doc.rev` as written through this page or as the feed read it (none
   * for a deletion): the feed reads what others wrote whole anyway, and listeners take it
   * from here instead of reading it once more each. Shared by all listeners and by the
   * writer: not to be changed.
   */
  body?: Readonly<Record<string, unknown>>
}

export interface ChangeHandle {
  remove(): void
}

type RevisionInfo = { rev: string; status: string }

/**
 * Which of the changed documents (at revisions past the first) have an earlier revision
 * stored here: one read each, of the revision's history with what is stored of it (a
 * pulled document brings its history, but not the contents of its earlier revisions).
 * Needs a database that keeps its earlier revisions (no compaction on write).
 */
async function seenBefore(db: Database, changes: DocChange[]): Promise<Set<string>> {
  const later = changes.filter((c) => !c.doc.deleted && !c.doc.rev.startsWith('1-'))
  if (later.length === 0) return new Set()
  const seen = await Promise.all(
    later.map(async ({ id, doc }) => {
      const found = (await db.get(id, { rev: doc.rev, revs_info: true }).catch(() => null)) as {
        _revs_info?: RevisionInfo[]
      } | null
      return found?._revs_info?.[1]?.status === 'available' ? id : null
    }),
  )
  return new Set(seen.filter((id): id is string => id !== null))
}

/**
 * Changes are handed over at most this often: a burst (a scan's bulk write, the
 * replicator pulling hundreds of documents a batch) reaches the listeners as one batch
 * instead of one per document, while a lone change still goes out on the next turn.
 */
export const CHANGE_WINDOW_MS = 150

/** Ids of the documents that define the database's query indexes. */
const DESIGN_PREFIX = '_design/'

/** A change with its position in the database's sequence (numeric in our adapter). */
interface SeqChange {
  seq: unknown
  change: DocChange
}

type ChangeRow = PouchDB.Core.ChangesResponseChange<Record<string, unknown>>

function toSeqChange(seq: unknown, id: string, rev: string, deleted: boolean): SeqChange {
  return {
    seq,
    change: { id, doc: { id, rev, deleted, created: !deleted && rev.startsWith('1-') } },
  }
}

/** A write through a database object, as it completed: its changes, or null when unknown. */
type WriteObserver = (written: SeqChange[] | null) => void

const writeObservers = new WeakMap<Database, Set<WriteObserver>>()

/**
 * Tells `observer` about every write through this database object as it completes, until
 * the returned function is called. A write of new edits is told with its changes and their
 * positions: the adapter numbers a write's stored documents one after the other, in the
 * order given, when its transaction runs, and the write's promise settles in the turn its
 * transaction completed, before the next transaction of the database can number anything;
 * so the last position is the database's position then. Writes that keep their revisions
 * (the replicator's) are told as `observePulledWrites` finds them, else as null.
 */
function observeWrites(db: Database, observer: WriteObserver): () => void {
  let observers = writeObservers.get(db)
  if (!observers) {
    const all = (observers = new Set())
    writeObservers.set(db, all)
    const tell = (written: SeqChange[] | null) => all.forEach((o) => o(written))
    // The replicator's writes are told from what they stored, where that is known.
    const pulls =
      observePulledWrites(db, (write) => {
        if (all.size === 0) return
        if (!write) return tell(null)
        tell(
          write.stored.map(({ id, rev, body }, i) => {
            const c = toSeqChange(write.first + i, id, rev, false)
            c.change.body = body
            return c
          }),
        )
      }) !== null
    const bulkDocs = db.bulkDocs.bind(db) as (...args: unknown[]) => Promise<unknown>
    db.bulkDocs = ((...args: unknown[]) => {
      const done = bulkDocs(...args)
      if (all.size > 0 && !(pulls && keepsRevisions(args))) {
        void told(db, args, done).then(tell)
      }
      return done
    }) as typeof db.bulkDocs
  }
  observers.add(observer)
  return () => observers.delete(observer)
}

function keepsRevisions([req, opts]: unknown[]): boolean {
  return [req, opts].some((o) => (o as { new_edits?: boolean } | null)?.new_edits === false)
}

async function told(db: Database, args: unknown[], done: Promise<unknown>) {
  const [req, opts] = args as [unknown, unknown]
  const docs = (Array.isArray(req) ? req : (req as { docs?: unknown } | null)?.docs) as
    Record<string, unknown>[] | undefined
  const keeps = keepsRevisions([req, opts])
  // Taken before the adapter may change the documents.
  const deleted = Array.isArray(docs) ? docs.map((d) => Boolean(d?._deleted)) : null
  try {
    const results = await done
    if (keeps || !docs || !deleted || !Array.isArray(results)) return null
    const written: SeqChange[] = []
    results.forEach((r: { ok?: boolean; id?: string; rev?: string }, i) => {
      // Local documents take no position in the sequence.
      if (!r?.ok || !r.id || !r.rev || r.id.startsWith('_local/')) return
      const change = toSeqChange(0, r.id, r.rev, deleted[i] ?? false)
      if (!deleted[i] && docs[i]) change.change.body = { ...docs[i], _id: r.id, _rev: r.rev }
      written.push(change)
    })
    if (written.length === 0) return []
    const last = (await db.info()).update_seq
    if (typeof last !== 'number') return null
    written.forEach((c, i) => (c.seq = last - written.length + 1 + i))
    return written
  } catch {
    // A write that failed may still have stored part of its documents.
    return null
  }
}

/**
 * Live changes from now on, handed over in batches, in order: a change after a quiet
 * spell goes out on the next turn of the event loop, later ones are gathered until
 * `CHANGE_WINDOW_MS` after the previous hand-over. `keepsRevisions`: the database keeps
 * earlier revisions, so documents pulled from elsewhere are told apart from updates.
 *
 * Writes made through this page's database object are known from the write itself and
 * are not read back (a scan's write of 500 songs took as long again to read back, holding
 * up the next write all the while), and so are the replicator's writes of documents new
 * here (a first pull's are all new: reading each batch back held up the next one); the
 * rest of what others wrote (the replicator, another window) is read from the database's
 * changes.
 */
function listenSeqChanges(
  db: Database,
  listener: (batch: SeqChange[]) => Promise<void> | void,
  opts: { keepsRevisions?: boolean },
): ChangeHandle {
  let pending: SeqChange[] = []
  let timer: ReturnType<typeof setTimeout> | null = null
  let lastHandOver = -Infinity
  let delivering: Promise<void> = Promise.resolve()
  let stopped = false
  const deliver = async (batch: SeqChange[]) => {
    if (opts.keepsRevisions) {
      const changes = batch.map((c) => c.change)
      const seen = await seenBefore(db, changes).catch(() => null)
      if (seen) for (const c of changes) c.doc.created = !c.doc.deleted && !seen.has(c.id)
    }
    if (!stopped) await listener(batch)
  }
  const handOver = () => {
    const batch = pending
    pending = []
    timer = null
    lastHandOver = performance.now()
    // A listener that throws must not end the deliveries after it.
    delivering = delivering.then(() => deliver(batch)).catch(() => undefined)
  }
  const push = (c: SeqChange) => {
    // Index definitions are the storage's own, not records: each installation writes its
    // own, so one pulled from elsewhere arrives at a revision of its own.
    if (c.change.id.startsWith(DESIGN_PREFIX)) return
    pending.push(c)
    timer ??= setTimeout(handOver, Math.max(0, lastHandOver + CHANGE_WINDOW_MS - performance.now()))
  }

  // Every change up to this position has been handed on (or came before the start).
  let since: number | null = null
  /** Reads the changes after `since`; with `before`, only those before that position. */
  const read = async (before?: number) => {
    if (since === null) return
    const limit = before === undefined ? undefined : before - since - 1
    if (limit === 0) return
    // `conflicts`: hidden revisions show in the body, so they are found without a read.
    const res = await db.changes({
      since,
      include_docs: true,
      conflicts: true,
      ...(limit === undefined ? {} : { limit }),
    })
    if (stopped) return
    for (const c of res.results as ChangeRow[]) {
      if (before !== undefined && typeof c.seq === 'number' && c.seq >= before) continue
      const deleted = Boolean(c.deleted)
      const change = toSeqChange(c.seq, c.id, c.changes[0]?.rev ?? '', deleted)
      const body = deleted ? undefined : (c.doc as Record<string, unknown> | undefined)
      if ((body?._conflicts as unknown[] | undefined)?.length) change.change.doc.conflicted = true
      if (body) change.change.body = body
      push(change)
    }
    const last = before === undefined ? res.last_seq : before - 1
    if (typeof last === 'number') since = Math.max(since!, last)
  }
  const take = async (written: SeqChange[] | null) => {
    if (stopped || since === null) return
    if (written === null) return read()
    if (written.length === 0) return
    const first = written[0].seq as number
    const last = written[written.length - 1].seq as number
    // Read already, with whatever a read of others' writes brought along.
    if (last <= since) return
    if (first <= since) return read()
    // Someone else wrote between: theirs first, in order.
    await read(first)
    for (const c of written) push(c)
    since = last
  }
  let queue: Promise<void> = db.info().then(
    (i) => {
      since = typeof i.update_seq === 'number' ? i.update_seq : null
    },
    () => undefined,
  )
  const enqueue = (written: SeqChange[] | null) => {
    queue = queue.then(() => take(written)).catch(() => undefined)
  }
  const unobserve = observeWrites(db, enqueue)
  // Another window's writes to the same database are announced through the storage area.
  const onStorage = (e: StorageEvent) => {
    if (e.key === db.name) enqueue(null)
  }
  const win = typeof window === 'undefined' ? null : window
  win?.addEventListener('storage', onStorage)
  return {
    remove() {
      stopped = true
      unobserve()
      win?.removeEventListener('storage', onStorage)
      if (timer) clearTimeout(timer)
    },
  }
}

/** Whether `seq` comes after `from`; positions that are not numbers cannot be told apart. */
function after(seq: unknown, from: unknown): boolean {
  return typeof seq !== 'number' || typeof from !== 'number' || seq > from
}

interface Member {
  listener: (batch: DocChange[]) => void
  /** The database's position when the listener joined: it hears only what came later. */
  from: Promise<unknown>
}

/**
 * One change feed of a database shared by any number of listeners, so a burst is read
 * and classified once, not once per listener. The feed runs while somebody listens. A
 * listener hears the changes made after it joined, as a feed of its own would: one that
 * joins while the feed is still handing over an earlier burst (a view opened right after
 * a scan) must not take those older documents for new ones. Listeners get the same batch
 * and must not change it; one that throws is reported through `failed` and the others
 * still hear.
 */
export class SharedChanges {
  private readonly members = new Set<Member>()
  private handle: ChangeHandle | null = null

  constructor(
    private readonly db: Database,
    private readonly opts: { keepsRevisions?: boolean; failed?: (e: unknown) => void } = {},
  ) {}

  get listeners(): number {
    return this.members.size
  }

  listen(listener: (batch: DocChange[]) => void): ChangeHandle {
    const member: Member = {
      listener,
      from: this.db.info().then(
        (i) => i.update_seq,
        () => null,
      ),
    }
    this.members.add(member)
    this.handle ??= listenSeqChanges(this.db, (batch) => this.dispatch(batch), this.opts)
    return {
      remove: () => {
        if (!this.members.delete(member) || this.members.size > 0) return
        this.handle?.remove()
        this.handle = null
      },
    }
  }

  close(): void {
    this.members.clear()
    this.handle?.remove()
    this.handle = null
  }

  private async dispatch(batch: SeqChange[]): Promise<void> {
    for (const member of [...this.members]) {
      const from = await member.from
      // Removed while waiting for its position.
      if (!this.members.has(member)) continue
      const mine = batch.filter((c) => after(c.seq, from)).map((c) => c.change)
      if (mine.length === 0) continue
      try {
        member.listener(mine)
      } catch (e) {
        this.opts.failed?.(e)
      }
    }
  }
}
