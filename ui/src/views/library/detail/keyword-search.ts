// One result list of the search page: each run replaces the list and reports its size.
// A slow answer for an old keyword must not overwrite the answer for the newer one.
import { shallowRef, type ShallowRef } from 'vue'
import { albumRepository, artistRepository, audioRepository } from '../../../services/db'
import { logger } from '../../../host'
import { reportFailure } from '../../../services/notify'
import type { AlbumRecord, ArtistRecord, AudioRecord } from '../../../models/records'

const log = logger('keyword-search.ts')

export interface KeywordList<T> {
  items: ShallowRef<T[]>
  /** Runs the query; the count goes to `report` unless a newer run started meanwhile. */
  run(keyword: string): Promise<void>
}

export function keywordList<T>(
  query: (keyword: string) => Promise<T[]>,
  report: (count: number) => void,
): KeywordList<T> {
  const items = shallowRef<T[]>([])
  let latest = 0
  return {
    items,
    async run(keyword) {
      const mine = ++latest
      try {
        const found = await query(keyword)
        if (mine !== latest) return
        items.value = found
        report(found.length)
      } catch (e) {
        if (mine === latest) reportFailure(log, '搜索失败', e)
      }
    },
  }
}

export interface LibrarySearch {
  queryAudiosByKeyword(keyword: string): Promise<AudioRecord[]>
  queryAlbumsByKeyword(keyword: string): Promise<AlbumRecord[]>
  queryArtistsByKeyword(keyword: string): Promise<ArtistRecord[]>
}

export const librarySearch: LibrarySearch = {
  queryAudiosByKeyword: (k) => audioRepository.queryAudiosByKeyword(k),
  queryAlbumsByKeyword: (k) => albumRepository.queryAlbumsByKeyword(k),
  queryArtistsByKeyword: (k) => artistRepository.queryArtistsByKeyword(k),
}

export interface SearchCallbacks {
  searchAudioCallback(count: number): void
  searchAlbumCallback(count: number): void
  searchArtistCallback(count: number): void
}

/** The three lists of the search page and the calls that fill them. */
export function searchLists(callbacks: SearchCallbacks, source: LibrarySearch = librarySearch) {
  const audios = keywordList((k) => source.queryAudiosByKeyword(k), callbacks.searchAudioCallback)
  const albums = keywordList((k) => source.queryAlbumsByKeyword(k), callbacks.searchAlbumCallback)
  const artists = keywordList(
    (k) => source.queryArtistsByKeyword(k),
    callbacks.searchArtistCallback,
  )
  return {
    audios: audios.items,
    albums: albums.items,
    artists: artists.items,
    searchAudios: audios.run,
    searchAlbums: albums.run,
    searchArtists: artists.run,
  }
}
