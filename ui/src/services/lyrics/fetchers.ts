// Per-source fetchers of the .lrc file that lies beside a song.
import { commands, fs } from '../../host'
import type { AudioRecord } from '../../models/records'
import type { AudioFrom } from '../../models/enums'

export interface LyricFetcher {
  /** The LRC text, or null when the source has none. */
  fetchLyric(song: AudioRecord): Promise<string | null>
}

export class LocalLyricFetcher implements LyricFetcher {
  fetchLyric(song: AudioRecord): Promise<string | null> {
    return fs.readTextFile(`${song.path}/${song.fileName}.lrc`)
  }
}

const fetchers = new Map<AudioFrom, LyricFetcher>([['LOCAL_FILE_SYSTEM', new LocalLyricFetcher()]])

/** The drive clients add their own fetchers when they arrive. */
export function registerLyricFetcher(source: AudioFrom, fetcher: LyricFetcher | null): void {
  if (fetcher) fetchers.set(source, fetcher)
  else fetchers.delete(source)
}

export function lyricFetcherFor(source: AudioFrom): LyricFetcher | undefined {
  return fetchers.get(source)
}

/**
 * Lyrics kept inside a local song file (ID3 USLT, a LYRICS comment, an MP4 lyrics atom).
 * Files elsewhere are not at hand, so only local songs have them.
 */
export async function fetchEmbeddedLyric(song: AudioRecord): Promise<string | null> {
  if (song.audioFrom !== 'LOCAL_FILE_SYSTEM') return null
  const [tags] = await commands.readTags([`${song.path}/${song.fileName}.${song.fileExt}`])
  return typeof tags?.lyrics === 'string' && tags.lyrics.trim() !== '' ? tags.lyrics : null
}
