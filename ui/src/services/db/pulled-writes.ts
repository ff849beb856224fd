// The replicator's writes that store documents new here exactly as it gave them, told
// from the write itself: the positions of the database's sequence they took and their
// bodies. The change feed hands them over without reading them back, and the push passes
// over their positions without reading them (the server they came from has them).
import type { Database } from './pouch'

type Doc = Record<string, unknown>
type Written = { ok?: boolean; id?: string; rev?: string } | undefined
type AdapterWrite = (
  req: { docs: Doc[] },
  opts: { new_edits?: boolean } | undefined,
  cb: (err: unknown, res?: Written[]) => void,
) => unknown
type Info = PouchDB.Core.DatabaseInfo

export interface PulledWrite {
  /** The position of the first document stored; the rest follow one by one. */
  first: number
  stored: { id: string; rev: string; body: Doc }[]
}

/** Told every write that keeps its revisions: what it stored, or null when not known. */
export type PulledObserver = (write: PulledWrite | null) => void

interface Watch {
  observers: Set<PulledObserver>
  /** Writes whose outcome is still being found out. */
  inFlight: Set<Promise<unknown>>
}

const watches = new WeakMap<Database, Watch>()

/**
 * The bodies a write that keeps its revisions gives, by id, when what it stores can be
 * told from it: every document alive, at a first revision, one revision per id, no
 * attachments. Null for any other write. Taken before the adapter changes the documents.
 */
function pulledBodies(docs: Doc[]): Map<string, Doc> | null {
  const bodies = new Map<string, Doc>()
  for (const d of docs) {
    const { _id: id, _rev: rev } = d
    if (typeof id !== 'string' || typeof rev !== 'string' || !rev.startsWith('1-')) return null
    if (d._deleted || d._attachments || bodies.has(id) || id.startsWith('_local/')) return null
    const body: Doc = {}
    for (const k of Object.keys(d)) if (!k.startsWith('_')) body[k] = d[k]
    bodies.set(id, Object.assign(body, { _id: id, _rev: rev }))
  }
  return bodies
}

/**
 * A replicator's write of `bodies` as stored: when the write moved the database's position
 * and its count of documents both by the number of revisions it stored, no other write
 * came between and each one stored made a document that was not here (or only deleted):
 * its revision is the winner, nothing is hidden beside it, and it holds the body given.
 * Otherwise (a revision beside one stored here, another write at the same time) null.
 */
async function storedAsGiven(
  bodies: Map<string, Doc>,
  res: Written[],
  before: Promise<Info>,
  after: Promise<Info>,
): Promise<PulledWrite | null> {
  const [from, to] = await Promise.all([before, after])
  // The adapter answers each stored revision in its place; the ones it had are holes.
  const stored = res.filter((r) => r?.ok && r.id && r.rev === bodies.get(r.id)?._rev)
  const [first, last] = [from.update_seq, to.update_seq]
  if (typeof first !== 'number' || typeof last !== 'number') return null
  const n = stored.length
  if (last - first !== n || to.doc_count - from.doc_count !== n) return null
  return {
    first: first + 1,
    stored: stored.map((r) => ({ id: r!.id!, rev: r!.rev!, body: bodies.get(r!.id!)! })),
  }
}

function watch(db: Database): Watch | null {
  const known = watches.get(db)
  if (known) return known
  const adapter = db as unknown as { _bulkDocs?: AdapterWrite }
  const store = adapter._bulkDocs
  if (typeof store !== 'function') return null
  const w: Watch = { observers: new Set(), inFlight: new Set() }
  watches.set(db, w)
  const tell = (write: PulledWrite | null) => w.observers.forEach((o) => o(write))
  adapter._bulkDocs = (req, opts, cb) => {
    if (w.observers.size === 0 || opts?.new_edits !== false) return store.call(db, req, opts, cb)
    const bodies = pulledBodies(req.docs)
    const before = bodies ? db.info() : null
    let settle = () => {}
    const found = new Promise<void>((resolve) => (settle = resolve))
    w.inFlight.add(found)
    const done = (write: PulledWrite | null) => {
      w.inFlight.delete(found)
      tell(write)
      settle()
    }
    return store.call(db, req, opts, (err, res) => {
      // Asked in the turn the write completed, before any other write can store.
      const after = before && !err ? db.info() : null
      cb(err, res)
      if (!bodies || !before || !after || !Array.isArray(res)) return done(null)
      storedAsGiven(bodies, res, before, after).then(done, () => done(null))
    })
  }
  return w
}

/**
 * Tells `observer` about every write through this database object that keeps its
 * revisions, until the returned function is called; null when the database's adapter
 * cannot tell (then nothing is observed).
 */
export function observePulledWrites(db: Database, observer: PulledObserver): (() => void) | null {
  const w = watch(db)
  if (!w) return null
  w.observers.add(observer)
  return () => w.observers.delete(observer)
}

type ChangesOpts = { since?: unknown; continuous?: boolean; query_params?: Record<string, unknown> }
type AdapterChanges = (opts: ChangesOpts) => unknown

/** Above this many runs of pulled positions the oldest are forgotten (and read if asked). */
const MAX_RUNS = 10000
const MARK_KEY = 'passesPulled'
/** What a reader of the changes passes as `query_params` to be served by `passPulled`. */
export const PASSES_PULLED: Readonly<Record<string, string>> = Object.freeze({ [MARK_KEY]: '1' })

const passing = new WeakSet<Database>()

/**
 * From now on, reads of this database's changes that pass `PASSES_PULLED` as their
 * `query_params` pass over the positions the replicator's writes took with documents
 * stored as given: a read starting right before such a run starts after it instead. Only
 * for readers that leave those documents out anyway (the push: the server has them). A
 * document changed since has a later position and is read there. Such a read waits for
 * the writes whose outcome is still being found out, so it does not read a run it could
 * pass over. False when the database's adapter cannot tell (its reads stay as they are).
 */
export function passPulled(db: Database): boolean {
  if (passing.has(db)) return true
  const runs = new Map<number, number>()
  const w = watch(db)
  const adapter = db as unknown as { _changes?: AdapterChanges }
  const read = adapter._changes
  if (!w || typeof read !== 'function') return false
  passing.add(db)
  w.observers.add((write) => {
    if (!write || write.stored.length === 0) return
    if (runs.size >= MAX_RUNS) runs.clear()
    runs.set(write.first, write.first + write.stored.length - 1)
  })
  adapter._changes = (opts) => {
    if (opts.continuous || opts.query_params?.[MARK_KEY] !== PASSES_PULLED[MARK_KEY]) {
      return read.call(db, opts)
    }
    void Promise.all([...w.inFlight]).then(() => {
      let since = opts.since
      while (typeof since === 'number' && runs.has(since + 1)) since = runs.get(since + 1)!
      read.call(db, { ...opts, since })
    })
  }
  return true
}
