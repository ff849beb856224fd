// The library database of the account in force: open, switch and delete by account id.
import { bus } from '../../bus'
import { listenChanges, type ChangeHandle, type DocChange } from './changes'
import { databaseName, INDEXES, COLLECTIONS, indexName, type CollectionKey } from './layout'
import { openPouch, PouchDB, type Database } from './pouch'
import { SearchList, type Projection } from './search-list'

const lower = (v: unknown) => (typeof v === 'string' ? v.toLowerCase() : '')
const num = (v: unknown) => (typeof v === 'number' ? v : Number(v) || 0)

const PROJECTIONS: Partial<Record<CollectionKey, Projection>> = {
  audios: (d) => ({
    id: d._id as string,
    text: lower(d.songName),
    updateTime: num(d.updateTime),
    playCount: num(d.playCount),
    artistIds: typeof d.artistIds === 'string' ? d.artistIds : '',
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

/** Creates the indexes a database lacks; an existing library opens without rebuilding any. */
async function ensureIndexes(db: Database, indexes: string[][]): Promise<void> {
  const existing = new Set((await db.getIndexes()).indexes.map((i) => i.name))
  for (const fields of indexes) {
    const name = indexName(fields)
    if (!existing.has(name)) await db.createIndex({ index: { fields, name, ddoc: name } })
  }
}

export class Collection {
  readonly search: SearchList | null

  constructor(
    readonly key: CollectionKey,
    readonly db: Database,
  ) {
    const projection = PROJECTIONS[key]
    this.search = projection ? new SearchList(db, projection) : null
  }

  get name(): string {
    return COLLECTIONS[this.key]
  }
}

export class LibraryDatabase {
  accountId: string | null = null
  /** Loads the search lists in the background this long after opening; off when null. */
  preloadSearchAfterMs: number | null = null
  private collections: Record<CollectionKey, Collection> | null = null
  private feeds = new Set<ChangeHandle>()

  get isOpen(): boolean {
    return this.collections !== null
  }

  /** Opens (creating when missing) the account's database and announces "dbChange". */
  async open(accountId: string): Promise<void> {
    const keys = Object.keys(COLLECTIONS) as CollectionKey[]
    const collections = await Promise.all(
      keys.map(async (key) => {
        const db = openPouch(databaseName(accountId, key))
        await ensureIndexes(db, INDEXES[key])
        return new Collection(key, db)
      }),
    )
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

  async close(): Promise<void> {
    const open = this.collections
    if (!open) return
    this.collections = null
    this.accountId = null
    for (const f of this.feeds) f.remove()
    this.feeds.clear()
    for (const c of Object.values(open)) {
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

  /** Live batches of changes of one collection; `remove` on the handle stops them. */
  onChange(key: CollectionKey, listener: (batch: DocChange[]) => void): ChangeHandle {
    const handle = listenChanges(this.collection(key).db, listener)
    this.feeds.add(handle)
    return {
      remove: () => {
        handle.remove()
        this.feeds.delete(handle)
      },
    }
  }
}

export const libraryDatabase = new LibraryDatabase()
