// A song's lyrics: the cache first, then the .lrc beside the song, then the online service.
import { log } from '../../host'
import type { AudioRecord } from '../../models/records'
import { resolveCover } from '../cover-cache'
import { fetchEmbeddedLyric, lyricFetcherFor } from './fetchers'
import { ensureLyricCacheFolder, readCachedLyric, writeCachedLyric } from './lyric-cache'
import { lrcFormat, type LyricLine } from './lrc-format'
import { failureText } from '../playback/errors'

export { lrcFormat, type LyricLine } from './lrc-format'

/** Lyrics by QQ Music id; supplied by the metadata service. */
export type OnlineLyricFetcher = (extId: string) => Promise<string>

let onlineFetcher: OnlineLyricFetcher | null = null

export function setOnlineLyricFetcher(fetcher: OnlineLyricFetcher | null): void {
  onlineFetcher = fetcher
}

const HERE = 'lyric-service.ts'

function remember(song: AudioRecord, text: string): LyricLine[] {
  void writeCachedLyric(song, text).catch((e) => log.warn(`e:${failureText(e)}`, HERE))
  return lrcFormat(text)
}

export const lyricService = {
  lrcFormat,

  /** Rejects without a value when no source has lyrics for the song. */
  async loadingLyric(song: AudioRecord): Promise<LyricLine[]> {
    const cached = await readCachedLyric(song).catch(() => null)
    if (cached !== null) return lrcFormat(cached)
    await ensureLyricCacheFolder()

    // The .lrc file beside the song, then lyrics inside the song file. Untimed text
    // inside a file is no use to the lyric view and is passed over.
    const beside = (s: AudioRecord) => lyricFetcherFor(s.audioFrom)?.fetchLyric(s) ?? null
    for (const fetch of [beside, fetchEmbeddedLyric]) {
      try {
        const text = await fetch(song)
        if (text && (fetch === beside || lrcFormat(text).length > 0)) return remember(song, text)
      } catch (e) {
        void log.info(`e:${failureText(e)}`, HERE)
      }
    }

    if (!song.hasMetadata) throw undefined
    if (onlineFetcher && song.extId) {
      try {
        const text = await onlineFetcher(song.extId)
        if (text) return remember(song, text)
      } catch (e) {
        void log.info(`e:${failureText(e)}`, HERE)
      }
    }
    throw undefined
  },

  fetchAlbumImg(objectKey: string | null | undefined): Promise<string> {
    return resolveCover(objectKey)
  },
}
