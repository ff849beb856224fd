// Where an account's library lives on a sync server: one database per collection, named
// so that any CouchDB accepts it (lower-case letters, digits and "-").
import type { CollectionKey } from '../db'

/** The collections that replicate; the play queue stays on this machine. */
export const SYNCED_COLLECTIONS: readonly CollectionKey[] = [
  'audios',
  'albums',
  'artists',
  'favorites',
]

export function accountSlug(accountId: string): string {
  if (/^[a-z0-9]+$/.test(accountId)) return accountId
  return (
    'x' +
    [...new TextEncoder().encode(accountId)].map((b) => b.toString(16).padStart(2, '0')).join('')
  )
}

export function remoteDatabaseName(accountId: string, key: CollectionKey): string {
  return `orvalin-${accountSlug(accountId)}-${key}`
}

/** Ids starting with this stay on this machine (local files); their deletions still go out. */
export const LOCAL_ID_PREFIX = 'local'

/**
 * What the push sends: no index definitions, no local songs, but every deletion; nothing
 * `arrived` says came from the server as it is.
 */
export function pushFilter(
  key: CollectionKey,
  arrived?: (doc: { _id: string; _rev?: string }) => boolean,
) {
  return (doc: { _id: string; _rev?: string; _deleted?: boolean }): boolean => {
    if (doc._id.startsWith('_design/')) return false
    if (arrived?.(doc)) return false
    if (doc._deleted) return true
    return key !== 'audios' || !doc._id.startsWith(LOCAL_ID_PREFIX)
  }
}
