// The cover cache: a map in the page's key-value database from an object key of the
// product server's storage to the local file that holds the downloaded image, and the
// folder of covers the host took out of the song files themselves.
import { del, get, set } from 'idb-keyval'
import { convertFileSrc, encodeBase64, fs, logger, path } from '../host'
import { COVERS_CACHE, DEFAULT_COVER, DEFAULT_COVER_URL } from '../models/constants'
import { md5Hex } from '../utils'
import { answerBytes, hostFetch, type HostFetch } from './metadata/outside-http'
import { imageExtension } from './metadata/image-bytes'

const log = logger('cover-cache.ts')

/** Downloads an object to a local file and returns its path; supplied by the account service. */
export type RemoteCoverFetcher = (objectKey: string) => Promise<string>

let remoteFetcher: RemoteCoverFetcher | null = null

export function setRemoteCoverFetcher(fetcher: RemoteCoverFetcher | null): void {
  remoteFetcher = fetcher
}

/** Where the host writes embedded covers. */
export async function embeddedCoverFolder(): Promise<string> {
  return path.join(await path.resolveDirectory('AppLocalData'), COVERS_CACHE)
}

/**
 * A song's cover taken from its own tags is recorded as this prefix and the cached file's
 * name, never as a path: the record stays valid when the data folder moves, and no stored
 * value can point the page at a file outside the cover folder.
 */
export const EMBEDDED_COVER_PREFIX = 'local-cover:'
const EMBEDDED_NAME = /^[0-9a-f]{64}\.(jpg|png|gif|webp|bmp)$/

/** The cover key for a file the host stored in the embedded-cover folder. */
export function embeddedCoverKey(file: string): string | null {
  const name = file.slice(file.lastIndexOf('/') + 1)
  return EMBEDDED_NAME.test(name) ? EMBEDDED_COVER_PREFIX + name : null
}

async function embeddedCoverUrl(key: string): Promise<string> {
  const name = key.slice(EMBEDDED_COVER_PREFIX.length)
  if (!EMBEDDED_NAME.test(name)) return DEFAULT_COVER_URL
  return convertFileSrc(path.join(await embeddedCoverFolder(), name))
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
    if (objectKey.startsWith(EMBEDDED_COVER_PREFIX)) return await embeddedCoverUrl(objectKey)
    const cached = await lookupCachedCover(objectKey)
    if (cached) return convertFileSrc(cached)
    if (!remoteFetcher) return DEFAULT_COVER_URL
    const path = await remoteFetcher(objectKey)
    await set(objectKey, path)
    return convertFileSrc(path)
  } catch (e) {
    // The grey disc stands in; the log says why the cover is missing.
    log.failure('读取封面失败，改用默认封面', e)
    return DEFAULT_COVER_URL
  }
}

/** The product server's download address of an object (POST "/oss/fetch/obj/url"). */
export type ObjectUrlSource = (objectKey: string) => Promise<string>

/**
 * A fetcher that downloads an object through its server-given address into the cover
 * folder. The file is named by the MD5 of the key, never by the key itself, so no key can
 * name a file outside the folder; bytes that are not a picture are not kept.
 */
export function objectCoverFetcher(
  objectUrl: ObjectUrlSource,
  fetch: HostFetch = hostFetch,
): RemoteCoverFetcher {
  return async (objectKey) => {
    const url = await objectUrl(objectKey)
    if (typeof url !== 'string' || !/^https?:\/\//i.test(url))
      throw new Error('no download address')
    const res = await fetch({ url, method: 'GET', timeoutMs: 30_000 })
    if (!(res.status >= 200 && res.status < 300)) throw new Error(`status ${res.status}`)
    const bytes = answerBytes(res)
    const ext = imageExtension(bytes)
    if (!ext) throw new Error('not a picture')
    const folder = await embeddedCoverFolder()
    if (!(await fs.exists(folder))) await fs.mkdir(folder, true)
    const file = path.join(folder, `${md5Hex(objectKey)}.${ext}`)
    await fs.writeFile(file, encodeBase64(bytes))
    return file
  }
}

/** The cached file of a cover as a local address, else the server's download address. */
export async function coverAddress(
  objectKey: string | null | undefined,
  objectUrl: ObjectUrlSource | null,
): Promise<string> {
  if (!objectKey || objectKey === DEFAULT_COVER) return DEFAULT_COVER_URL
  try {
    if (objectKey.startsWith(EMBEDDED_COVER_PREFIX)) return await embeddedCoverUrl(objectKey)
    const cached = await lookupCachedCover(objectKey)
    if (cached) return convertFileSrc(cached)
    if (!objectUrl) return DEFAULT_COVER_URL
    return await objectUrl(objectKey)
  } catch (e) {
    log.failure('获取封面地址失败，改用默认封面', e)
    return DEFAULT_COVER_URL
  }
}
