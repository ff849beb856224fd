import type { AlbumRecord } from '../../models/records'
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

export class AlbumRepository {
  constructor(private readonly lib: LibraryDatabase = libraryDatabase) {}

  private get col() {
    return this.lib.collection('albums')
  }

  queryAlbums(page: number): Promise<AlbumRecord[]> {
    return findRecords(this.col.db, {
      selector: { updateTime: { $gte: 0 } },
      sortField: 'updateTime',
      direction: 'desc',
      index: ['updateTime'],
      page,
    })
  }

  queryAlbumById(id: string): Promise<AlbumRecord | undefined> {
    return getRecord(this.col.db, id)
  }

  /** The first album with that album id, or nothing. */
  async queryAlbumByAlbumId(albumId: string): Promise<AlbumRecord | undefined> {
    const hits = await this.col.search!.filter((e) => e.albumId === albumId)
    if (hits.length === 0) return undefined
    hits.sort((a, b) => (a.id < b.id ? -1 : 1))
    return this.queryAlbumById(hits[0].id)
  }

  addAlbum(album: AlbumRecord): Promise<void> {
    return addRecord(this.col, album)
  }

  removeAlbum(album: { id: string }): Promise<void> {
    return deleteRecord(this.col, album.id)
  }

  async queryAlbumsByArtistId(artistId: string): Promise<AlbumRecord[]> {
    const albums = await findRecords<AlbumRecord>(this.col.db, {
      selector: { artistId: { $eq: artistId } },
      sortField: 'artistId',
      direction: 'asc',
      index: ['artistId'],
    })
    return albums.sort((a, b) => b.updateTime - a.updateTime)
  }

  async queryAlbumsByKeyword(keyword: string): Promise<AlbumRecord[]> {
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

export const albumRepository = new AlbumRepository()
