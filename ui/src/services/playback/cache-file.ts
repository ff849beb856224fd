import { fs } from '../../host'

export type CacheState = 'missing' | 'complete' | 'incomplete'

/** A cache file is complete when its size in bytes equals the song's. */
export async function cacheFileState(file: string, expectedSize: number): Promise<CacheState> {
  if (!(await fs.exists(file))) return 'missing'
  const info = await fs.stat(file)
  return info.size === expectedSize ? 'complete' : 'incomplete'
}
