export const AUDIO_EXTENSIONS = ['mp3', 'flac', 'wav', 'pcm', 'm4a'] as const

export const DEFAULT_COVER = 'images/default_cover.png'
/** Where the page serves the default cover from. */
export const DEFAULT_COVER_URL = '/assets/images/default_cover.png'

export const CACHE_ROOT = 'caches'
export const AUDIO_CACHE = 'caches/audios'
export const LYRICS_CACHE = 'caches/lyrics'
/** Pictures found inside song files, named by the hash of their bytes. */
export const COVERS_CACHE = 'caches/covers'

export const GiB = 1024 * 1024 * 1024
export const MiB = 1024 * 1024

export const SETTINGS_STORE_FILE = '.config'

export const PAGE_SIZE = 50

export function isAudioFile(fileName: string): boolean {
  const dot = fileName.lastIndexOf('.')
  if (dot < 0) return false
  return (AUDIO_EXTENSIONS as readonly string[]).includes(fileName.slice(dot + 1).toLowerCase())
}
