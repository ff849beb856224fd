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

/** `keepRevisions`: no compaction on write, so earlier versions stay readable by revision. */
export function openPouch(name: string, opts: { keepRevisions?: boolean } = {}): Database {
  return new PouchDB(name, { adapter: ADAPTER, auto_compaction: !opts.keepRevisions })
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
