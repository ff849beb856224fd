// PouchDB assembled from its modules: the IndexedDB adapter (the only one that can
// purge), Mango queries, and replication over the CouchDB protocol.
import PouchDB from 'pouchdb-core'
import IndexedDbAdapter from 'pouchdb-adapter-indexeddb'
import HttpAdapter from 'pouchdb-adapter-http'
import Find from 'pouchdb-find'
import Replication from 'pouchdb-replication'

PouchDB.plugin(IndexedDbAdapter).plugin(HttpAdapter).plugin(Find).plugin(Replication)

// pouchdb-core reads the purge-log cap from the global scope (`self.purged_infos_limit`)
// instead of the database; without a value there the log of purged revisions grows with
// every purge and is rewritten each time, which makes clearing a large library quadratic.
;(globalThis as Record<string, unknown>).purged_infos_limit ??= 1000

export const ADAPTER = 'indexeddb'

export type Database = PouchDB.Database<Record<string, unknown>>

type RevsDiff = Record<string, { missing: string[]; possible_ancestors?: string[] }>

/**
 * Tells ids that are not stored in a database, as far as something kept in memory knows
 * (the collection's loaded search list): true means "not here". It may be behind the
 * database by a moment; a wrong "not here" only has the replicator fetch a revision this
 * database holds already, which storing it then ignores.
 */
export type AbsentHint = (id: string) => boolean

const absentHints = new WeakMap<Database, AbsentHint>()

/** Lets `db`'s revsDiff answer ids the hint knows are not stored without reading them. */
export function hintAbsent(db: Database, hint: AbsentHint): void {
  absentHints.set(db, hint)
}

/**
 * The revisions of `req` this database lacks, answered from one read where it can: the
 * IndexedDB adapter looks up each id's revision tree in a transaction of its own, one for
 * every id of every batch a pull brings. An id not stored here lacks every
 * revision asked for; an id whose current revision is the only one asked for lacks none;
 * the rest (older or competing revisions) go to the adapter's own lookup. Ids that
 * `absent` says are not stored (a first pull: all of them) are not even read.
 */
export async function revsDiffInOneRead(
  db: Database,
  req: Record<string, string[]>,
  perId: (req: Record<string, string[]>) => Promise<RevsDiff>,
  absent: AbsentHint = () => false,
): Promise<RevsDiff> {
  const out: RevsDiff = {}
  const ids: string[] = []
  for (const id of Object.keys(req)) {
    if (absent(id)) out[id] = { missing: [...req[id]] }
    else ids.push(id)
  }
  if (ids.length === 0) return out
  const res = await db.allDocs({ keys: ids })
  const rest: Record<string, string[]> = {}
  for (const row of res.rows) {
    const revs = req[row.key]
    if ('error' in row) {
      if (row.error === 'not_found') out[row.key] = { missing: [...revs] }
      else rest[row.key] = revs
    } else if (row.value.deleted || revs.some((r) => r !== row.value.rev)) {
      rest[row.key] = revs
    }
  }
  if (Object.keys(rest).length > 0) Object.assign(out, await perId(rest))
  return out
}

/** The IndexedDB adapter's store of local documents (and of its own bookkeeping). */
const LOCAL_STORE = 'meta'

type Callback<T> = (err: unknown, res?: T) => void
type LocalWrite = { ok: true; id: string; rev: string }
type Transaction = {
  objectStore(name: string): {
    get(key: string): { onsuccess: ((e: { target: { result?: StoredLocal } }) => void) | null }
    put(value: StoredLocal): unknown
    delete(key: string): unknown
  }
  oncomplete: (() => void) | null
  onabort: (() => void) | null
  onerror: (() => void) | null
  error?: unknown
}
type Opener = (stores: string[], mode: 'readwrite', cb: Callback<Transaction>) => void

/** A local document as the adapter stores it (its revision history kept to the last one). */
interface StoredLocal {
  id: string
  rev: string
  rev_tree: { pos: number; ids: [string, { status: string }, never[]] }[]
  revs: Record<string, { data: Record<string, unknown>; deleted: boolean }>
  data: Record<string, unknown>
  deleted: 0
  attachments: Record<string, never>
}

function localError(status: 404 | 409): Error {
  const [name, message] =
    status === 404 ? ['not_found', 'missing'] : ['conflict', 'Document update conflict']
  return Object.assign(new Error(message), { status, name, error: true, reason: message })
}

function revisionId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16))
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('')
}

/**
 * Writes and removes local documents (a replication's checkpoints) in a transaction over
 * the adapter's store of local documents alone. The adapter writes them as any other
 * document, in a transaction that spans the documents too, which waits for every read of
 * the documents begun before it: each checkpoint of a pull waited for the change feeds
 * and the push to read the batch just written, and the next batch for the checkpoint.
 * Stored as the adapter stores them, so its own reads and writes of them still apply.
 */
function writeLocalDocumentsAlone(db: Database): void {
  const open = (db as unknown as { _openTransactionSafely?: Opener })._openTransactionSafely
  if (typeof open !== 'function') return
  const write = (
    doc: { _id: string; _rev?: string },
    change: (old: StoredLocal | undefined) => StoredLocal | null | Error,
    cb: Callback<LocalWrite>,
  ) => {
    open.call(db, [LOCAL_STORE], 'readwrite', (err, txn) => {
      if (err || !txn) return cb(err ?? new Error('no transaction'))
      const store = txn.objectStore(LOCAL_STORE)
      let outcome: LocalWrite | Error | null = null
      store.get(doc._id).onsuccess = (e) => {
        const old = e.target.result
        const next = change(old)
        if (next instanceof Error) {
          outcome = next
          return
        }
        if (next) store.put(next)
        else store.delete(doc._id)
        // A removal answers with the revision the adapter gives removed local documents.
        outcome = { ok: true, id: doc._id, rev: next ? next.rev : '0-0' }
      }
      txn.oncomplete = () => {
        if (outcome instanceof Error) cb(outcome)
        else cb(null, outcome ?? undefined)
      }
      txn.onabort = txn.onerror = () => cb(txn.error ?? new Error('transaction was aborted'))
    })
  }
  const local = db as unknown as Record<string, unknown>
  local._putLocal = (
    doc: Record<string, unknown> & { _id: string; _rev?: string },
    ...rest: unknown[]
  ) => {
    const cb = rest.find((a) => typeof a === 'function') as Callback<LocalWrite>
    write(
      doc,
      (old) => {
        if ((old?.rev ?? undefined) !== doc._rev) return localError(409)
        const pos = old ? parseInt(old.rev, 10) + 1 : 1
        const id = revisionId()
        const rev = `${pos}-${id}`
        const data: Record<string, unknown> = {}
        for (const [k, v] of Object.entries(doc)) if (k !== '_id' && k !== '_rev') data[k] = v
        return {
          id: doc._id,
          rev,
          rev_tree: [{ pos, ids: [id, { status: 'available' }, []] }],
          revs: { [rev]: { data, deleted: false } },
          data,
          deleted: 0,
          attachments: {},
        }
      },
      cb,
    )
  }
  local._removeLocal = (doc: { _id: string; _rev?: string }, ...rest: unknown[]) => {
    const cb = rest.find((a) => typeof a === 'function') as Callback<LocalWrite>
    write(
      doc,
      (old) => (!old ? localError(404) : old.rev !== doc._rev ? localError(409) : null),
      cb,
    )
  }
}

/** `keepRevisions`: no compaction on write, so earlier versions stay readable by revision. */
export function openPouch(name: string, opts: { keepRevisions?: boolean } = {}): Database {
  const db = new PouchDB<Record<string, unknown>>(name, {
    adapter: ADAPTER,
    auto_compaction: !opts.keepRevisions,
  })
  writeLocalDocumentsAlone(db)
  const perId = db.revsDiff.bind(db) as (req: Record<string, string[]>) => Promise<RevsDiff>
  // The replicator asks with a promise; a callback, should anything pass one, is served too.
  db.revsDiff = ((req: Record<string, string[]>, ...rest: unknown[]) => {
    const done = revsDiffInOneRead(db, req, perId, absentHints.get(db))
    const callback = rest.find((a) => typeof a === 'function') as
      ((err: unknown, res?: RevsDiff) => void) | undefined
    if (!callback) return done
    done.then(
      (res) => callback(null, res),
      (e) => callback(e),
    )
  }) as typeof db.revsDiff
  return db
}

/**
 * Closes and opens the database's storage again. The IndexedDB adapter adds and drops the
 * storage's own indexes only while opening; until then a dropped index is still written
 * on every store. Other adapters have nothing to do.
 */
export async function reopenStorage(db: Database): Promise<void> {
  const freshen = (db as unknown as { _freshen?: () => Promise<void> })._freshen
  if (typeof freshen === 'function') await freshen.call(db)
}

/** Removes one document and every revision of it, leaving no deletion marker. */
export async function purgeDocument(db: Database, id: string): Promise<void> {
  const doc = await db.get(id, { conflicts: true }).catch(() => null)
  const purge = (db as unknown as { purge(id: string, rev: string): Promise<unknown> }).purge
  if (!doc) return
  for (const rev of [...((doc._conflicts as string[] | undefined) ?? []), doc._rev]) {
    await purge.call(db, id, rev)
  }
}

export { PouchDB }
