// The cache figures of the settings view: the whole "caches" folder counts; clearing it
// removes only the audio files (lyrics and covers stay).
import { fs } from '../../host'
import { GiB, MiB } from '../../models/constants'
import { audioCacheFolder, cacheRoot } from './cache-paths'

/** Bytes below the "caches" folder; 0 when there is none. */
export async function cacheSize(): Promise<number> {
  const root = await cacheRoot()
  return (await fs.exists(root)) ? fs.size(root) : 0
}

const round2 = (n: number) => Math.round(n * 100) / 100

/** Binary units, at most two decimals and no trailing zeros: MB up to 1 GiB, GB above. */
export function formatCacheSize(bytes: number): string {
  return bytes > GiB ? `${round2(bytes / GiB)} GB` : `${round2(bytes / MiB)} MB`
}

export async function clearAudioCache(): Promise<void> {
  const folder = await audioCacheFolder()
  if (await fs.exists(folder)) await fs.remove(folder, true)
}
