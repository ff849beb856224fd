// The storage's own (IndexedDB) indexes of a new database, made in the upgrade that creates it.
import type { Database } from './pouch'

/**
 * How the IndexedDB adapter lays out a database: its store of documents, the name it gives
 * the storage index of a query index over `fields`, and that index's key path (deleted
 * documents first, the fields inside the stored `data`). Only plain field names are used.
 */
const DOC_STORE = 'docs'
const storageIndexName = (fields: string[]) => `_find_idx/${fields.join('/')}`
const keyPath = (fields: string[]) => ['deleted', ...fields.map((f) => `data.${f}`)]

/** By storage name: the indexes to make when that database is created. */
const wanted = new Map<string, string[][]>()
/** Storage names of the databases created with their indexes since this page loaded. */
const made = new Set<string>()

/**
 * The adapter makes the storage indexes of a query index only while opening a database,
 * from the index design documents it finds there. A new database has none yet, so its
 * indexes took a second open after their design documents were written: five databases
 * on a first start, each opened twice before the first view. Here the opening that
 * creates the database makes them, once the adapter's own upgrade is done (its look for
 * design documents found none and dropped nothing); the design documents written next
 * keep them on every later open. Should the adapter lay out its storage otherwise, the
 * database just opens as before and `madeOnCreation` says no.
 */
function openAndMake(factory: IDBFactory, open: IDBFactory['open']): IDBFactory['open'] {
  return function (this: IDBFactory, name: string, version?: number) {
    const req = open.call(factory, name, version)
    const indexes = wanted.get(name)
    if (!indexes) return req
    // The adapter sets its handler as a property after this returns: it is kept here and
    // run from our listener, so that ours follows it within the same upgrade. The
    // property reads as unset, so that nothing runs the adapter's handler a second time.
    let adapters: ((e: IDBVersionChangeEvent) => unknown) | null = null
    Object.defineProperty(req, 'onupgradeneeded', {
      configurable: true,
      get: () => null,
      set: (fn) => {
        adapters = fn
      },
    })
    req.addEventListener('upgradeneeded', (e) => {
      adapters?.call(req, e)
      const txn = req.transaction
      made.delete(name)
      if (e.oldVersion !== 0 || !txn || !req.result.objectStoreNames.contains(DOC_STORE)) return
      const store = txn.objectStore(DOC_STORE)
      // Answered after the adapter's own requests of this upgrade.
      store.count().onsuccess = () => {
        for (const fields of indexes) {
          const index = storageIndexName(fields)
          if (!store.indexNames.contains(index)) store.createIndex(index, keyPath(fields))
        }
        made.add(name)
      }
    })
    return req
  } as IDBFactory['open']
}

let installed: IDBFactory | null = null

function install(): void {
  const factory = globalThis.indexedDB
  if (!factory || installed === factory) return
  installed = factory
  factory.open = openAndMake(factory, factory.open)
}

function storageName(db: Database): string {
  return (db as unknown as { __opts?: { name?: string } }).__opts?.name ?? db.name
}

/** Has the database's storage make `indexes` when it opens for the first time (is created). */
export function makeIndexesOnCreation(db: Database, indexes: string[][]): void {
  install()
  wanted.set(storageName(db), indexes)
}

/** Whether this page created the database, with the indexes asked for. */
export function madeOnCreation(db: Database): boolean {
  return made.has(storageName(db))
}

/**
 * Whether each database's storage exists, by asking IndexedDB for its list once: true for
 * those it lists. Null when the list cannot be had (then nothing is known to be new).
 */
export async function storageExists(dbs: Database[]): Promise<Map<Database, boolean> | null> {
  try {
    const listed = new Set((await indexedDB.databases()).map((d) => d.name))
    return new Map(dbs.map((db) => [db, listed.has(storageName(db))]))
  } catch {
    return null
  }
}

/** By database: starts (once) the making of its query indexes, put off at its opening. */
const putOff = new WeakMap<Database, () => Promise<void>>()

/**
 * Puts off making a database's query indexes until `start` is called, or until a query
 * needs them (`indexesMade`), whichever comes first. Returns the starter.
 */
export function makeIndexesLater(db: Database, make: () => Promise<void>): () => Promise<void> {
  let started: Promise<void> | null = null
  const start = () => (started ??= make())
  putOff.set(db, start)
  return start
}

/** Resolves once the database's query indexes are made (at once when none were put off). */
export function indexesMade(db: Database): Promise<void> {
  return putOff.get(db)?.() ?? Promise.resolve()
}
