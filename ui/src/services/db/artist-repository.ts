import type { ArtistRecord } from '../../models/records'
import { libraryDatabase, type LibraryDatabase } from './library'
import {
  addRecord,
  deleteAll,
  deleteRecord,
  findRecords,
  getRecord,
  ids,
  purgeAll,
  readByIds,
} from './docs'
import { byUpdateTimeDesc, containsKeyword } from './search-list'

export class ArtistRepository {
  constructor(private readonly lib: LibraryDatabase = libraryDatabase) {}

  private get col() {
    return this.lib.collection('artists')
  }

  queryArtists(page: number): Promise<ArtistRecord[]> {
    return findRecords(this.col.db, {
      selector: { updateTime: { $gte: 0 } },
      sortField: 'updateTime',
      direction: 'desc',
      index: ['updateTime'],
      page,
    })
  }

  queryArtistById(id: string): Promise<ArtistRecord | undefined> {
    return getRecord(this.col.db, id)
  }

  /** Despite its name: the first artist with that artist id, or nothing. */
  async queryAlbumByArtistId(artistId: string): Promise<ArtistRecord | undefined> {
    const hits = await this.col.search!.filter((e) => e.artistId === artistId)
    if (hits.length === 0) return undefined
    hits.sort((a, b) => (a.id < b.id ? -1 : 1))
    return this.queryArtistById(hits[0].id)
  }

  addArtist(artist: ArtistRecord): Promise<void> {
    return addRecord(this.col, artist)
  }

  removeArtist(artist: { id: string }): Promise<void> {
    return deleteRecord(this.col, artist.id)
  }

  async queryArtistsByKeyword(keyword: string): Promise<ArtistRecord[]> {
    const hits = await this.col.search!.filter((e) => containsKeyword(e.text, keyword))
    return readByIds(this.col.db, ids(hits.sort(byUpdateTimeDesc)))
  }

  purgeAll(): Promise<void> {
    return purgeAll(this.col)
  }

  deleteAll(): Promise<void> {
    return deleteAll(this.col)
  }
}

export const artistRepository = new ArtistRepository()
