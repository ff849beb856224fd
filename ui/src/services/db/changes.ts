import type { Database } from './pouch'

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
    /** The document has hidden revisions besides `rev` (edits made elsewhere at once). */
    conflicted?: boolean
  }
  /**
   * The document at `doc.rev` as the feed read it (none for a deletion). The feed reads
   * every changed document whole anyway; listeners take it from here instead of reading
   * it once more each. Shared by all listeners: not to be changed.
   */
  body?: Readonly<Record<string, unknown>>
}

export interface ChangeHandle {
  remove(): void
}

type Revisions = { start: number; ids: string[] }

/**
 * Which of the changed documents (at revisions past the first) have an earlier revision
 * stored here, in two reads for the whole batch. Needs a database that keeps its earlier
 * revisions (no compaction on write).
 */
async function seenBefore(db: Database, changes: DocChange[]): Promise<Set<string>> {
  const later = changes.filter((c) => !c.doc.deleted && !c.doc.rev.startsWith('1-'))
  if (later.length === 0) return new Set()
  const current = await db.bulkGet({
    docs: later.map((c) => ({ id: c.id, rev: c.doc.rev })),
    revs: true,
  })
  const previous: { id: string; rev: string }[] = []
  for (const r of current.results) {
    const ok = r.docs[0] && 'ok' in r.docs[0] ? r.docs[0].ok : null
    const revs = (ok as { _revisions?: Revisions } | null)?._revisions
    if (revs && revs.ids.length > 1)
      previous.push({ id: r.id, rev: `${revs.start - 1}-${revs.ids[1]}` })
  }
  if (previous.length === 0) return new Set()
  const found = await db.bulkGet({ docs: previous })
  return new Set(found.results.filter((r) => r.docs[0] && 'ok' in r.docs[0]).map((r) => r.id))
}

/**
 * Changes are handed over at most this often: a burst (a scan's bulk write, the
 * replicator pulling hundreds of documents a batch) reaches the listeners as one batch
 * instead of one per document, while a lone change still goes out on the next turn.
 */
export const CHANGE_WINDOW_MS = 150

/** A change with its position in the database's sequence (numeric in our adapter). */
interface SeqChange {
  seq: unknown
  change: DocChange
}

/**
 * Live changes from now on, handed over in batches, in order: a change after a quiet
 * spell goes out on the next turn of the event loop, later ones are gathered until
 * `CHANGE_WINDOW_MS` after the previous hand-over. `keepsRevisions`: the database keeps
 * earlier revisions, so documents pulled from elsewhere are told apart from updates.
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
  // `conflicts`: hidden revisions show in the body, so they are found without a read.
  const feed = db.changes({ live: true, since: 'now', include_docs: true, conflicts: true })
  feed.on('change', (c) => {
    const rev = c.changes[0]?.rev ?? ''
    const deleted = Boolean(c.deleted)
    const body = deleted ? undefined : (c.doc as Record<string, unknown> | undefined)
    const conflicted = ((body?._conflicts as unknown[] | undefined)?.length ?? 0) > 0
    pending.push({
      seq: c.seq,
      change: {
        id: c.id,
        doc: {
          id: c.id,
          rev,
          deleted,
          created: !deleted && rev.startsWith('1-'),
          ...(conflicted ? { conflicted } : {}),
        },
        ...(body ? { body } : {}),
      },
    })
    timer ??= setTimeout(handOver, Math.max(0, lastHandOver + CHANGE_WINDOW_MS - performance.now()))
  })
  feed.on('error', () => undefined)
  return {
    remove() {
      stopped = true
      feed.cancel()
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
