import type { AlbumRecord } from '../../models/records'
import { libraryDatabase, type LibraryDatabase } from './library'
import { addRecordsWhenAbsent, findRecords, type Page } from './docs'
import { TileRepository } from './tile-repository'

export class AlbumRepository extends TileRepository<AlbumRecord> {
  constructor(lib: LibraryDatabase = libraryDatabase) {
    super(lib, 'albums')
  }

  queryAlbums(page: number): Promise<AlbumRecord[]> {
    return this.page(page)
  }

  queryAlbumById(id: string): Promise<AlbumRecord | undefined> {
    return this.byId(id)
  }

  queryAlbumsByIds(ids: string[]): Promise<Map<string, AlbumRecord>> {
    return this.byIds(ids)
  }

  /** The first album with that album id, or nothing. */
  queryAlbumByAlbumId(albumId: string): Promise<AlbumRecord | undefined> {
    return this.firstWhere('albumId', albumId)
  }

  addAlbum(album: AlbumRecord): Promise<void> {
    return this.add(album)
  }

  /** Stores, in one write, the albums whose ids are free; resolves with the ids stored. */
  addAlbumsWhenAbsent(albums: AlbumRecord[]): Promise<string[]> {
    return addRecordsWhenAbsent(this.col, albums)
  }

  removeAlbum(album: { id: string }): Promise<void> {
    return this.remove(album)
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

  queryAlbumsByKeyword(keyword: string): Promise<AlbumRecord[]> {
    return this.byKeyword(keyword)
  }

  /** One page of `queryAlbumsByKeyword`'s answer, with the number of albums in all of it. */
  searchAlbums(keyword: string, page: number): Promise<Page<AlbumRecord>> {
    return this.keywordPage(keyword, page)
  }
}

export const albumRepository = new AlbumRepository()
