export {
  LibrarySync,
  librarySync,
  NON_AUTH_ID,
  MAX_RECONNECTS,
  RECONNECT_STEP_MS,
  type ReplicatorStatus,
  type StatusListener,
  type SyncStatus,
  type SyncTarget,
} from './library-sync'
export {
  pushFilter,
  remoteDatabaseName,
  accountSlug,
  SYNCED_COLLECTIONS,
  LOCAL_ID_PREFIX,
} from './remote'
export { hostFetch } from './host-fetch'
export { followPlayingSong, type FollowPlayingDeps } from './follow-playing'
export { resolveConflicts, resolveConflicted } from './conflicts'
