import type { ArtistRecord } from '../../models/records'
import { libraryDatabase, type LibraryDatabase } from './library'
import { addRecordsWhenAbsent, type Page } from './docs'
import { TileRepository } from './tile-repository'

export class ArtistRepository extends TileRepository<ArtistRecord> {
  constructor(lib: LibraryDatabase = libraryDatabase) {
    super(lib, 'artists')
  }

  queryArtists(page: number): Promise<ArtistRecord[]> {
    return this.page(page)
  }

  queryArtistById(id: string): Promise<ArtistRecord | undefined> {
    return this.byId(id)
  }

  queryArtistsByIds(ids: string[]): Promise<Map<string, ArtistRecord>> {
    return this.byIds(ids)
  }

  /** Despite its name: the first artist with that artist id, or nothing. */
  queryAlbumByArtistId(artistId: string): Promise<ArtistRecord | undefined> {
    return this.firstWhere('artistId', artistId)
  }

  addArtist(artist: ArtistRecord): Promise<void> {
    return this.add(artist)
  }

  /** Stores, in one write, the artists whose ids are free; resolves with the ids stored. */
  addArtistsWhenAbsent(artists: ArtistRecord[]): Promise<string[]> {
    return addRecordsWhenAbsent(this.col, artists)
  }

  removeArtist(artist: { id: string }): Promise<void> {
    return this.remove(artist)
  }

  queryArtistsByKeyword(keyword: string): Promise<ArtistRecord[]> {
    return this.byKeyword(keyword)
  }

  /** One page of `queryArtistsByKeyword`'s answer, with the number of artists in all of it. */
  searchArtists(keyword: string, page: number): Promise<Page<ArtistRecord>> {
    return this.keywordPage(keyword, page)
  }
}

export const artistRepository = new ArtistRepository()
