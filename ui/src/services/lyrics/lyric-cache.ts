// Raw LRC text kept per song file under the cache folder; once cached, always used.
import { fs, path } from '../../host'
import type { AudioRecord } from '../../models/records'
import { cacheFileName, lyricsCacheFolder } from '../playback/cache-paths'

export async function lyricCacheFile(song: Pick<AudioRecord, 'fileId'>): Promise<string> {
  const name = cacheFileName(song.fileId)
  return path.join(await lyricsCacheFolder(), name)
}

export async function readCachedLyric(song: Pick<AudioRecord, 'fileId'>): Promise<string | null> {
  const file = await lyricCacheFile(song)
  if (!(await fs.exists(file))) return null
  return fs.readTextFile(file)
}

export async function ensureLyricCacheFolder(): Promise<void> {
  const folder = await lyricsCacheFolder()
  if (!(await fs.exists(folder))) await fs.mkdir(folder, true)
}

export async function writeCachedLyric(
  song: Pick<AudioRecord, 'fileId'>,
  text: string,
): Promise<void> {
  await fs.writeTextFile(await lyricCacheFile(song), text)
}
