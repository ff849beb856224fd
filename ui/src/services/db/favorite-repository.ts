import type { FavoriteRecord } from '../../models/records'
import { libraryDatabase, type LibraryDatabase } from './library'
import {
  addRecord,
  deleteAll,
  deleteRecord,
  findRecords,
  getDoc,
  getRecord,
  purgeAll,
} from './docs'

export class FavoriteRepository {
  constructor(private readonly lib: LibraryDatabase = libraryDatabase) {}

  private get col() {
    return this.lib.collection('favorites')
  }

  queryFavorites(): Promise<FavoriteRecord[]> {
    return findRecords(this.col.db, {
      selector: { order: { $gt: null } },
      sortField: 'order',
      direction: 'desc',
      index: ['order'],
    })
  }

  queryFavoriteById(id: string): Promise<FavoriteRecord | undefined> {
    return getRecord(this.col.db, id)
  }

  addFavorite(list: FavoriteRecord): Promise<void> {
    return addRecord(this.col, list)
  }

  /** Overwrites exactly the fields a view may change. */
  async modifyFavorite(list: FavoriteRecord): Promise<void> {
    const stored = await getDoc(this.col.db, list.id)
    if (!stored) return
    const { audios, cover, favoriteName, order, updateTime } = list
    await this.col.db.put({ ...stored, audios, cover, favoriteName, order, updateTime })
  }

  removeFavorite(list: { id: string }): Promise<void> {
    return deleteRecord(this.col, list.id)
  }

  /** Sets only `order` from the given lists, saved in one best-effort batch. */
  async batchModifyFavorite(lists: FavoriteRecord[]): Promise<void> {
    const res = await this.col.db.allDocs({ keys: lists.map((l) => l.id), include_docs: true })
    const docs = res.rows.flatMap((row, i) =>
      'doc' in row && row.doc ? [{ ...row.doc, order: lists[i].order }] : [],
    )
    await this.col.db.bulkDocs(docs)
  }

  purgeAll(): Promise<void> {
    return purgeAll(this.col)
  }

  deleteAll(): Promise<void> {
    return deleteAll(this.col)
  }
}

export const favoriteRepository = new FavoriteRepository()
