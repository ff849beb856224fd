// What a local song's own tags say, put on its record before enrichment: a failed lookup
// then leaves the tagged title, artists, album, length and cover instead of "未知".
import { commands, logger, type FileTags } from '../../host'
import type { AudioRecord } from '../../models/records'
import { formatDuration } from '../../utils'
import { embeddedCoverFolder, embeddedCoverKey } from '../cover-cache'

const log = logger('services/scan/tag-fill.ts')
/** Files per host call: large enough to cost little per file, small enough to answer fast. */
export const TAG_BATCH = 100

/** Reads many files' tags; the host answers one record per path, in order. */
export type TagReader = (paths: string[], coverDir: string) => Promise<FileTags[]>

export const hostTagReader: TagReader = (paths, coverDir) => commands.readTags(paths, coverDir)

/**
 * The tags of `paths` by path. A batch the host cannot read is logged and left out: its
 * songs are scanned as if untagged. `coverFolder` names where the host writes covers; a
 * scan asks for it once and hands it to every folder's read.
 */
export async function readTagsByPath(
  paths: string[],
  read: TagReader = hostTagReader,
  coverFolder: () => Promise<string> = embeddedCoverFolder,
): Promise<Map<string, FileTags>> {
  const found = new Map<string, FileTags>()
  if (paths.length === 0) return found
  const coverDir = await coverFolder()
  for (let i = 0; i < paths.length; i += TAG_BATCH) {
    const batch = paths.slice(i, i + TAG_BATCH)
    try {
      const answer = await read(batch, coverDir)
      for (const tags of Array.isArray(answer) ? answer : [])
        if (tags && typeof tags.path === 'string' && !tags.error) found.set(tags.path, tags)
    } catch (e) {
      log.failure('读取标签失败', e)
    }
  }
  return found
}

function nonEmpty(value: unknown): string | null {
  return typeof value === 'string' && value.trim() !== '' ? value.trim() : null
}

/** The record with whatever its tags hold; fields the tags lack keep their scan values. */
export function fillFromTags(record: AudioRecord, tags: FileTags | undefined): AudioRecord {
  if (!tags) return record
  const out = { ...record }
  const title = nonEmpty(tags.title)
  if (title) out.songName = title
  const artists = (Array.isArray(tags.artists) ? tags.artists : [])
    .map(nonEmpty)
    .filter((a): a is string => a !== null)
  if (artists.length > 0) out.artistNames = artists.join(',')
  const album = nonEmpty(tags.album)
  if (album) out.albumName = album
  if (typeof tags.duration_ms === 'number' && tags.duration_ms > 0) {
    out.duration = Math.round(tags.duration_ms / 1000)
    out.durationFmt = formatDuration(out.duration)
  }
  const cover = typeof tags.cover === 'string' ? embeddedCoverKey(tags.cover) : null
  if (cover) out.albumImg = cover
  return out
}
