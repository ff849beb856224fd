// What the editor view needs from the metadata services: a keyword search for candidates
// and the manual apply of one of them. The online clients plug in through
// `provideMetadataEditing`; until they do, both calls fail as an unreachable service would.
import type { AudioRecord } from '../../models/records'
import { MiB } from '../../models/constants'
import type { MetadataCandidate, ScrapeClient } from './types'
import { plainCopy } from '../../utils'

export type { MetadataCandidate } from './types'

/** The music service's keyword search, used beside its automatic match. */
export interface CandidateSearch {
  /** Up to eight candidates for a keyword. */
  search(keyword: string): Promise<MetadataCandidate[]>
}

/** The whole music-service client, once it offers both lookups. */
export type SearchingScrapeClient = ScrapeClient & CandidateSearch

export interface MetadataApplier {
  /** Reports and stores the candidate's metadata for the song; resolves with the stored song. */
  apply(candidate: MetadataCandidate, song: AudioRecord): Promise<AudioRecord>
}

const unavailable = () => Promise.reject('metadata service unavailable')

const services: { scrapeClient: CandidateSearch; metadataEditor: MetadataApplier } = {
  scrapeClient: { search: unavailable },
  metadataEditor: { apply: unavailable },
}

export function provideMetadataEditing(parts: {
  scrapeClient?: CandidateSearch
  metadataEditor?: MetadataApplier
}): void {
  if (parts.scrapeClient) services.scrapeClient = parts.scrapeClient
  if (parts.metadataEditor) services.metadataEditor = parts.metadataEditor
}

export function scrapeClient(): CandidateSearch {
  return services.scrapeClient
}

export function metadataEditor(): MetadataApplier {
  return services.metadataEditor
}

/** Whole MiB followed by " MB"; a size of 0 or none shows the unit alone. */
export function sizeText(size: number | null | undefined): string {
  const n = Number(size)
  if (!Number.isFinite(n) || n <= 0) return ' MB'
  return `${Math.floor(n / MiB)} MB`
}

/** The candidate's artists as one text, names joined by ",". */
export function candidateArtists(candidate: MetadataCandidate): string {
  return (candidate.artists ?? []).map((a) => a.artistName).join(',')
}

/** The part of the play queue's state that an edited song must be written back into. */
export interface QueueState {
  sequence: AudioRecord[]
  playing: AudioRecord
}

/**
 * Applies a candidate to a song and writes the result back into the queue: the entry with
 * the song's id is replaced, and so is the playing song when it is that one.
 */
export async function applyCandidate(
  candidate: MetadataCandidate,
  song: AudioRecord,
  queue: QueueState,
  editor: MetadataApplier = metadataEditor(),
): Promise<AudioRecord> {
  const updated = await editor.apply(plainCopy(candidate), plainCopy(song))
  const at = queue.sequence.findIndex((s) => s.id === updated.id)
  if (at !== -1) queue.sequence.splice(at, 1, plainCopy(updated))
  if (queue.playing.id === updated.id) queue.playing = plainCopy(updated)
  return updated
}
