import { SOURCE_TAG_BADGES, type SourceTag, type TagBadge } from '../models/enums'

/** Label and colour of a source tag; anything outside the table is "invalid". */
export function tagBadge(tag: string): TagBadge {
  return Object.hasOwn(SOURCE_TAG_BADGES, tag)
    ? SOURCE_TAG_BADGES[tag as SourceTag]
    : SOURCE_TAG_BADGES.invalid
}

/** Seconds as minutes:seconds, each part at least two digits (3725 → "62:05"). */
export function formatDuration(seconds: number): string {
  const s = Number.isFinite(seconds) && seconds > 0 ? seconds : 0
  const mm = Math.floor(s / 60)
  const ss = Math.floor(s % 60)
  return `${String(mm).padStart(2, '0')}:${String(ss).padStart(2, '0')}`
}

export interface ArtistEntry {
  artistId: string
  artistName: string
}

/** Pairs comma-separated ids and names by position; an empty side yields nothing. */
export function pairArtists(artistIds?: string | null, artistNames?: string | null): ArtistEntry[] {
  if (!artistIds || !artistNames) return []
  const ids = artistIds.split(',')
  const names = artistNames.split(',')
  const n = Math.min(ids.length, names.length)
  const out: ArtistEntry[] = []
  for (let i = 0; i < n; i++) out.push({ artistId: ids[i], artistName: names[i] })
  return out
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms))
}
