import type { FavoriteRecord } from '../../models/records'
import { libraryDatabase, type LibraryDatabase } from './library'
import {
  addRecord,
  deleteAll,
  deleteRecord,
  findRecords,
  getRecord,
  purgeAll,
  updateFields,
  updateFieldsBatch,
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

  /**
   * Changes a stored list: `change` gets the list as stored at the moment of writing and
   * returns the fields to set (null: nothing to write). A write that lands in between, by
   * the replicator or another window, makes it read and change the newer copy, so neither
   * is lost. Resolves with the list as stored, or undefined when there is no such list.
   */
  updateFavorite(
    id: string,
    change: (stored: FavoriteRecord) => Partial<FavoriteRecord> | null,
  ): Promise<FavoriteRecord | undefined> {
    return updateFields(this.col, id, change)
  }

  /** Overwrites exactly the fields a view may change, on the latest stored revision. */
  async modifyFavorite(list: FavoriteRecord): Promise<void> {
    const { audios, cover, favoriteName, order, updateTime } = list
    await this.updateFavorite(list.id, () => ({ audios, cover, favoriteName, order, updateTime }))
  }

  removeFavorite(list: { id: string }): Promise<void> {
    return deleteRecord(this.col, list.id)
  }

  /** Sets only `order` from the given lists, saved in one best-effort batch. */
  batchModifyFavorite(lists: FavoriteRecord[]): Promise<void> {
    const changes = new Map(
      lists.map(
        (l) => [l.id, () => ({ order: l.order })] as [string, () => Partial<FavoriteRecord>],
      ),
    )
    return updateFieldsBatch(this.col, changes)
  }

  purgeAll(): Promise<void> {
    return purgeAll(this.col)
  }

  deleteAll(): Promise<void> {
    return deleteAll(this.col)
  }
}

export const favoriteRepository = new FavoriteRepository()
