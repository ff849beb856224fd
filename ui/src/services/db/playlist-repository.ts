import type { AudioRecord } from '../../models/records'
import { libraryDatabase, type LibraryDatabase } from './library'
import { deleteRecord, findRecords, purgeAll, purgeRecord, toDoc } from './docs'

/** The stored play queue. */
export class PlayListRepository {
  constructor(private readonly lib: LibraryDatabase = libraryDatabase) {}

  private get col() {
    return this.lib.collection('playlist')
  }

  queryPlaylist(): Promise<AudioRecord[]> {
    return findRecords(this.col.db, {
      selector: { updateTime: { $gt: null } },
      sortField: 'updateTime',
      direction: 'desc',
      index: ['updateTime'],
    })
  }

  removeById(id: string): Promise<void> {
    return deleteRecord(this.col, id)
  }

  async emptyPlaylist(): Promise<void> {
    for (const entry of await this.queryPlaylist()) await purgeRecord(this.col, entry.id)
  }

  /** Purges the entry of each song; the purges run side by side and are not awaited. */
  removeAudios(audios: { id: string }[]): void {
    const col = this.col
    for (const a of audios) void purgeRecord(col, a.id).catch(() => undefined)
  }

  /** One best-effort batch: an entry that cannot be saved does not stop the others. */
  async addAudios(audios: AudioRecord[]): Promise<void> {
    await this.col.db.bulkDocs(audios.map((a) => toDoc(a)))
  }

  purgeAll(): Promise<void> {
    return purgeAll(this.col)
  }
}

export const playListRepository = new PlayListRepository()
