// Layout version 1 of an account's library: five collections and their indexes.
export const COLLECTIONS = {
  audios: 's1.audios',
  albums: 's1.albums',
  artists: 's1.artists',
  favorites: 's1.favorites',
  playlist: 's1.playlist',
} as const

export type CollectionKey = keyof typeof COLLECTIONS

export const LAYOUT_VERSION = 1

/**
 * The indexes the repositories' queries use. Every index is written on every store of a
 * document, and a scan stores thousands at once: each index of the songs cost the scan
 * about a tenth of its CPU time (the storage and the page both compute its keys). So the
 * songs keep only the one that answers the song list before the search list is loaded;
 * searches by name, the trending list, the top picks, the recently added songs and the
 * picks by artist or album id are answered from the loaded search lists. Opening a
 * library made with more indexes drops them (see `ensureIndexes`).
 */
export const INDEXES: Record<CollectionKey, string[][]> = {
  audios: [['updateTime']],
  albums: [['updateTime'], ['artistId']],
  artists: [['updateTime']],
  favorites: [['order']],
  playlist: [['updateTime']],
}

export function indexName(fields: string[]): string {
  return `idx-${fields.join('-')}`
}

/** Each collection of an account is its own database. */
export function databaseName(accountId: string, key: CollectionKey): string {
  return `${accountId}.${COLLECTIONS[key]}`
}

/**
 * Collections whose earlier revisions are kept (no compaction on write): they replicate,
 * and an edit made on two machines at once is merged against the version both started from.
 */
export const KEEPS_REVISIONS: ReadonlySet<CollectionKey> = new Set([
  'audios',
  'albums',
  'artists',
  'favorites',
])
