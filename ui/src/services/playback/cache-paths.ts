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

export const BAD_FILE_ID = '无效的文件标识，无法缓存该歌曲'

/**
 * A file id as the name of a file inside a cache folder. Ids come from the drives and the
 * library, so they are checked: one that could name another place ("..", "/", NUL) or no
 * file at all is refused rather than joined.
 */
export function cacheFileName(fileId: unknown): string {
  const name = typeof fileId === 'number' && Number.isFinite(fileId) ? String(fileId) : fileId
  if (
    typeof name !== 'string' ||
    name === '' ||
    name === '.' ||
    name === '..' ||
    name.length > 255 ||
    // eslint-disable-next-line no-control-regex
    /[/\\\u0000-\u001f\u007f]/.test(name)
  )
    throw BAD_FILE_ID
  return name
}

/** A remote song's cache file: named by its file id, without an extension. */
export async function audioCacheFile(song: Pick<AudioRecord, 'fileId'>): Promise<string> {
  const name = cacheFileName(song.fileId)
  return path.join(await audioCacheFolder(), name)
}
