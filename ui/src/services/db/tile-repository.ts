// What the album and artist repositories share: newest-first pages, lookups by
// document id or by the source's own id, keyword search and removal.
import type { LibraryDatabase } from './library'
import type { CollectionKey } from './layout'
import {
  addRecord,
  deleteAll,
  deleteRecord,
  findRecords,
  getRecord,
  newestFirstPage,
  pageByIds,
  purgeAll,
  readByIds,
  readMapByIds,
  type Page,
} from './docs'

export abstract class TileRepository<T extends { id: string }> {
  protected constructor(
    protected readonly lib: LibraryDatabase,
    private readonly key: CollectionKey,
  ) {}

  protected get col() {
    return this.lib.collection(this.key)
  }

  protected page(page: number): Promise<T[]> {
    const fromList = newestFirstPage<T>(this.col, page)
    if (fromList) return fromList
    return findRecords(this.col.db, {
      selector: { updateTime: { $gte: 0 } },
      sortField: 'updateTime',
      direction: 'desc',
      index: ['updateTime'],
      page,
    })
  }

  protected byId(id: string): Promise<T | undefined> {
    return getRecord(this.col.db, id)
  }

  /** The records of these document ids in one read, by document id; missing ones left out. */
  protected byIds(ids: string[]): Promise<Map<string, T>> {
    return readMapByIds(this.col.db, ids)
  }

  /** The record with the lowest document id whose `field` equals `value`, or nothing. */
  protected async firstWhere(field: string, value: string): Promise<T | undefined> {
    const hits = await this.col.search!.filter((e) => e[field] === value)
    if (hits.length === 0) return undefined
    hits.sort((a, b) => (a.id < b.id ? -1 : 1))
    return this.byId(hits[0].id)
  }

  protected add(record: T): Promise<void> {
    return addRecord(this.col, record)
  }

  protected remove(record: { id: string }): Promise<void> {
    return deleteRecord(this.col, record.id)
  }

  protected async byKeyword(keyword: string): Promise<T[]> {
    return readByIds(this.col.db, await this.col.search!.matching(keyword))
  }

  protected async keywordPage(keyword: string, page: number): Promise<Page<T>> {
    return pageByIds(this.col.db, await this.col.search!.matching(keyword), page)
  }

  purgeAll(): Promise<void> {
    return purgeAll(this.col)
  }

  deleteAll(): Promise<void> {
    return deleteAll(this.col)
  }
}
