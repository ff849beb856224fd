// The cover cache: a map in the page's key-value database from an object key of the
// product server's storage to the local file that holds the downloaded image.
import { del, get, set } from 'idb-keyval'
import { convertFileSrc, fs } from '../host'
import { DEFAULT_COVER, DEFAULT_COVER_URL } from '../models/constants'

/** Downloads an object to a local file and returns its path; supplied by the account service. */
export type RemoteCoverFetcher = (objectKey: string) => Promise<string>

let remoteFetcher: RemoteCoverFetcher | null = null

export function setRemoteCoverFetcher(fetcher: RemoteCoverFetcher | null): void {
  remoteFetcher = fetcher
}

/** The local file of a cached object, or null; an entry whose file is gone is dropped. */
export async function lookupCachedCover(objectKey: string): Promise<string | null> {
  const path = await get<string>(objectKey)
  if (!path) return null
  if (await fs.exists(path)) return path
  await del(objectKey)
  return null
}

/** The address to show for a cover: a cached local file, a fresh download, or the default. */
export async function resolveCover(objectKey: string | null | undefined): Promise<string> {
  if (!objectKey || objectKey === DEFAULT_COVER) return DEFAULT_COVER_URL
  try {
    const cached = await lookupCachedCover(objectKey)
    if (cached) return convertFileSrc(cached)
    if (!remoteFetcher) return DEFAULT_COVER_URL
    const path = await remoteFetcher(objectKey)
    await set(objectKey, path)
    return convertFileSrc(path)
  } catch {
    return DEFAULT_COVER_URL
  }
}
