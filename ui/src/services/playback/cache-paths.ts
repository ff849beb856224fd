import { path } from '../../host'
import { AUDIO_CACHE, CACHE_ROOT, LYRICS_CACHE } from '../../models/constants'
import type { AudioRecord } from '../../models/records'

const localData = () => path.resolveDirectory('AppLocalData')

export async function cacheRoot(): Promise<string> {
  return path.join(await localData(), CACHE_ROOT)
}

export async function audioCacheFolder(): Promise<string> {
  return path.join(await localData(), AUDIO_CACHE)
}

export async function lyricsCacheFolder(): Promise<string> {
  return path.join(await localData(), LYRICS_CACHE)
}

/** A remote song's cache file: named by its file id, without an extension. */
export async function audioCacheFile(song: Pick<AudioRecord, 'fileId'>): Promise<string> {
  return path.join(await audioCacheFolder(), String(song.fileId))
}
