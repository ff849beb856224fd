// The library database of the account in force: open, switch and delete by account id.
import { bus } from '../../bus'
import { logger } from '../../host'
import { SharedChanges, type ChangeHandle, type DocChange } from './changes'
import {
  databaseName,
  INDEXES,
  COLLECTIONS,
  KEEPS_REVISIONS,
  indexName,
  type CollectionKey,
} from './layout'
import { hintAbsent, openPouch, PouchDB, reopenStorage, type Database } from './pouch'
import { SearchList, type Projection } from './search-list'
import {
  madeOnCreation,
  makeIndexesLater,
  makeIndexesOnCreation,
  storageExists,
} from './storage-indexes'

const log = logger('library.ts')

const lower = (v: unknown) => (typeof v === 'string' ? v.toLowerCase() : '')
const num = (v: unknown) => (typeof v === 'number' ? v : Number(v) || 0)
/** A number, or null when the field is missing or not numeric (it then matches no range). */
const numOrNull = (v: unknown) => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN
  return Number.isNaN(n) ? null : n
}

const PROJECTIONS: Partial<Record<CollectionKey, Projection>> = {
  audios: (d) => ({
    id: d._id as string,
    text: lower(d.songName),
    updateTime: num(d.updateTime),
    playCount: num(d.playCount),
    artistIds: typeof d.artistIds === 'string' ? d.artistIds : '',
    createTime: numOrNull(d.createTime),
    topPick: numOrNull(d.topPick),
    albumId: d.albumId,
  }),
  albums: (d) => ({
    id: d._id as string,
    text: lower(d.albumName),
    updateTime: num(d.updateTime),
    albumId: d.albumId,
  }),
  artists: (d) => ({
    id: d._id as string,
    text: lower(d.artistName),
    updateTime: num(d.updateTime),
    artistId: d.artistId,
  }),
}

/**
 * The design document `createIndex` writes for one of our indexes: a Mango index over
 * `fields`, in a design document of its own named like the index.
 */
function indexDesignDoc(fields: string[]): Record<string, unknown> & { _id: string } {
  const name = indexName(fields)
  return {
    _id: `_design/${name}`,
    language: 'query',
    views: {
      [name]: {
        map: { fields: Object.fromEntries(fields.map((f) => [f, 'asc'])) },
        reduce: '_count',
        options: { def: { fields } },
      },
    },
  }
}

/**
 * Creates the indexes a database lacks and drops the ones of ours no longer kept; an
 * existing library opens without rebuilding any. The storage builds its native indexes
 * when it reopens, and `createIndex` reopens it once per index: a library made before
 * (an older layout, an interrupted first start) would reopen the songs four times before
 * its first view. So the missing design documents are written together and one
 * `createIndex`, finding its own already there, builds them all in one reopen. A new
 * library (the first start) skips the reopen: its storage made them as it was created.
 */
async function ensureIndexes(db: Database, indexes: string[][]): Promise<void> {
  const existing = (await db.getIndexes()).indexes
  const wanted = new Set(indexes.map(indexName))
  const stale = existing.filter((i) => i.ddoc && i.name.startsWith('idx-') && !wanted.has(i.name))
  for (const { ddoc, name } of stale) await db.deleteIndex({ ddoc: ddoc!, name })
  const names = new Set(existing.map((i) => i.name))
  const missing = indexes.filter((fields) => !names.has(indexName(fields)))
  if (missing.length > 0) {
    await db.bulkDocs(missing.map(indexDesignDoc))
    if (madeOnCreation(db)) return
    const [fields] = missing
    await db.createIndex({ index: { fields, name: indexName(fields), ddoc: indexName(fields) } })
  }
  if (stale.length > 0) await reopenStorage(db)
}

export class Collection {
  readonly search: SearchList | null
  /**
   * The one change feed of the collection, shared by its search list and every listener
   * (see `SharedChanges`): the database reads each written document back once per feed.
   */
  readonly changes: SharedChanges

  constructor(
    readonly key: CollectionKey,
    readonly db: Database,
  ) {
    this.changes = new SharedChanges(db, {
      keepsRevisions: KEEPS_REVISIONS.has(key),
      failed: (e) => log.failure('处理数据库变更失败', e),
    })
    const projection = PROJECTIONS[key]
    const search = projection
      ? new SearchList(db, projection, (listener) => this.changes.listen(listener))
      : null
    this.search = search
    // The loaded list holds every id of the collection: a pull asks whether it has
    // revisions of ids the list does not know without reading them.
    if (search) hintAbsent(db, (id) => search.isReady && !search.has(id))
  }

  get name(): string {
    return COLLECTIONS[this.key]
  }
}

/**
 * Collections of a new library that may be created after the library opens: their
 * databases are made when `after` settles, or at their first use if that comes sooner.
 */
export interface LateCollections {
  keys: readonly CollectionKey[]
  after: Promise<unknown>
}

/**
 * Opens every collection, or none: a failure closes those already open and rethrows.
 * Each database of a new library is created and given its index designs one after the
 * other in the storage, so a first start waited for all five before its first view.
 * Those of `late` that do not exist yet are left to be made later (see `LateCollections`);
 * their starters are returned beside the collections. A library that exists opens whole.
 */
async function openCollections(
  keys: CollectionKey[],
  name: (key: CollectionKey) => string,
  late?: LateCollections,
): Promise<{ collections: Collection[]; later: (() => Promise<void>)[] }> {
  const dbs = keys.map((key) => {
    const db = openPouch(name(key), { keepRevisions: KEEPS_REVISIONS.has(key) })
    // Whatever creates the database (its opening here, or a first write) makes them.
    makeIndexesOnCreation(db, INDEXES[key])
    return db
  })
  const later: (() => Promise<void>)[] = []
  try {
    const exists = late ? await storageExists(dbs) : null
    const collections = await Promise.all(
      keys.map(async (key, i) => {
        const db = dbs[i]
        if (late?.keys.includes(key) && exists?.get(db) === false)
          later.push(makeIndexesLater(db, () => ensureIndexes(db, INDEXES[key])))
        else await ensureIndexes(db, INDEXES[key])
        return new Collection(key, db)
      }),
    )
    return { collections, later }
  } catch (e) {
    await Promise.allSettled(dbs.map((db) => db.close()))
    throw e
  }
}

const RECOVERY = 'recovered'

export class LibraryDatabase {
  accountId: string | null = null
  /** Loads the search lists in the background this long after opening; off when null. */
  preloadSearchAfterMs: number | null = null
  private collections: Record<CollectionKey, Collection> | null = null
  /** Starters of the late collections of the open library (see `LateCollections`). */
  private late: (() => Promise<void>)[] = []

  get isOpen(): boolean {
    return this.collections !== null
  }

  /**
   * Opens (creating when missing) the account's database and announces "dbChange". The
   * recovery database is a second one of the same account, used while the first cannot
   * be opened; the first is never deleted on the way.
   */
  async open(
    accountId: string,
    opts: { recovery?: boolean; late?: LateCollections } = {},
  ): Promise<void> {
    const keys = Object.keys(COLLECTIONS) as CollectionKey[]
    const stem = opts.recovery ? `${accountId}.${RECOVERY}` : accountId
    const { collections, later } = await openCollections(
      keys,
      (key) => databaseName(stem, key),
      opts.late,
    )
    this.late = later
    if (later.length > 0) {
      void opts
        .late!.after.catch(() => undefined)
        .then(() => Promise.all(later.map((start) => start())))
        .catch((e) => log.failure('曲库数据库创建失败', e))
    }
    const opened = Object.fromEntries(keys.map((k, i) => [k, collections[i]])) as Record<
      CollectionKey,
      Collection
    >
    this.collections = opened
    this.accountId = accountId
    if (this.preloadSearchAfterMs !== null) {
      setTimeout(() => {
        for (const c of collections) void c.search?.load().catch(() => undefined)
      }, this.preloadSearchAfterMs)
    }
    bus.emit('dbChange', accountId)
  }

  /**
   * `open`, falling back to the recovery database when the account's own cannot be opened
   * (`failed` hears why). Resolves to the database in use: "own", "recovery", or "none"
   * when neither opens, in which case the library stays closed.
   */
  async openOrRecover(
    accountId: string,
    failed: (e: unknown, next: 'recovery' | 'none') => void,
    late?: LateCollections,
  ): Promise<'own' | 'recovery' | 'none'> {
    try {
      await this.open(accountId, { late })
      return 'own'
    } catch (e) {
      failed(e, 'recovery')
    }
    try {
      await this.open(accountId, { recovery: true, late })
      return 'recovery'
    } catch (e) {
      failed(e, 'none')
      return 'none'
    }
  }

  async close(): Promise<void> {
    const open = this.collections
    if (!open) return
    this.collections = null
    this.accountId = null
    // Late collections are made before closing, so that none is left half made.
    await Promise.allSettled(this.late.map((start) => start()))
    this.late = []
    for (const c of Object.values(open)) {
      c.changes.close()
      c.search?.close()
      await c.db.close()
    }
  }

  async switch(accountId: string): Promise<void> {
    await this.close()
    await this.open(accountId)
  }

  /** Deletes the account's database; closes it first when it is the open one. */
  async delete(accountId: string): Promise<void> {
    if (this.accountId === accountId) await this.close()
    for (const key of Object.keys(COLLECTIONS) as CollectionKey[]) {
      await new PouchDB(databaseName(accountId, key), { adapter: 'indexeddb' }).destroy()
    }
  }

  collection(key: CollectionKey): Collection {
    if (!this.collections) throw new Error('library database is not open')
    return this.collections[key]
  }

  /**
   * Live batches of changes of one collection; `remove` on the handle stops them. The
   * listeners of a collection share one feed (see `SharedChanges`).
   */
  onChange(key: CollectionKey, listener: (batch: DocChange[]) => void): ChangeHandle {
    return this.collection(key).changes.listen(listener)
  }
}

export const libraryDatabase = new LibraryDatabase()
