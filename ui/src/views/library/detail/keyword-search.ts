// The result lists of the search page. Each keyword starts one run: the first page of each
// list is asked for at once (its answer carries the exact size of the whole list, which
// goes to the tab's count), further pages as the list scrolls. A slow answer for an older
// keyword must not overwrite the count for the newer one.
import { albumRepository, artistRepository, audioRepository, type Page } from '../../../services/db'
import { logger } from '../../../host'
import { reportFailure } from '../../../services/notify'
import type { AlbumRecord, ArtistRecord, AudioRecord } from '../../../models/records'

const log = logger('keyword-search.ts')

/** Page n (from 1) of the list for one keyword, as the paged list asks for it. */
export type PageFetch<T> = (page: number) => Promise<T[]>

export interface KeywordPages<T> {
  /** Starts the run for a keyword; its first page is on the way when this returns. */
  run(keyword: string): PageFetch<T>
}

export function keywordPages<T>(
  query: (keyword: string, page: number) => Promise<Page<T>>,
  report: (count: number) => void,
): KeywordPages<T> {
  let latest = 0
  return {
    run(keyword) {
      const mine = ++latest
      const first = query(keyword, 1)
      first.then(
        (p) => mine === latest && report(p.total),
        (e) => mine === latest && reportFailure(log, '搜索失败', e),
      )
      return async (page) => (await (page <= 1 ? first : query(keyword, page))).items
    },
  }
}

export interface LibrarySearch {
  searchAudios(keyword: string, page: number): Promise<Page<AudioRecord>>
  searchAlbums(keyword: string, page: number): Promise<Page<AlbumRecord>>
  searchArtists(keyword: string, page: number): Promise<Page<ArtistRecord>>
}

export const librarySearch: LibrarySearch = {
  searchAudios: (k, p) => audioRepository.searchAudios(k, p),
  searchAlbums: (k, p) => albumRepository.searchAlbums(k, p),
  searchArtists: (k, p) => artistRepository.searchArtists(k, p),
}

export interface SearchCallbacks {
  searchAudioCallback(count: number): void
  searchAlbumCallback(count: number): void
  searchArtistCallback(count: number): void
}

/** The three lists of the search page: `run` starts all three for a keyword. */
export function searchLists(callbacks: SearchCallbacks, source: LibrarySearch = librarySearch) {
  const audios = keywordPages((k, p) => source.searchAudios(k, p), callbacks.searchAudioCallback)
  const albums = keywordPages((k, p) => source.searchAlbums(k, p), callbacks.searchAlbumCallback)
  const artists = keywordPages((k, p) => source.searchArtists(k, p), callbacks.searchArtistCallback)
  return (keyword: string) => ({
    keyword,
    audios: audios.run(keyword),
    albums: albums.run(keyword),
    artists: artists.run(keyword),
  })
}
