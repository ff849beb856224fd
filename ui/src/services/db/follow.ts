// A collection followed across account switches.
import type { Emitter } from 'mitt'
import { bus, type BusEvents } from '../../bus'
import type { ChangeHandle, DocChange } from './changes'
import type { CollectionKey } from './layout'
import { libraryDatabase, type LibraryDatabase } from './library'

export interface FollowOptions {
  /** Called after a switch to another database ("dbChange"), once the feed is on it. */
  onSwitch?: () => void
  lib?: LibraryDatabase
  events?: Emitter<BusEvents>
}

/**
 * Hands every batch of changes of the collection in the database in force to `listener`:
 * the page's own writes and those the replicator pulls alike. After "dbChange" the feed is
 * registered on the new database. Returns the function that stops both.
 */
export function followCollection(
  key: CollectionKey,
  listener: (batch: DocChange[]) => void,
  opts: FollowOptions = {},
): () => void {
  const lib = opts.lib ?? libraryDatabase
  const events = opts.events ?? bus
  let feed: ChangeHandle | null = null
  const register = () => {
    feed?.remove()
    feed = lib.isOpen ? lib.onChange(key, listener) : null
  }
  const onDbChange = () => {
    register()
    opts.onSwitch?.()
  }
  register()
  events.on('dbChange', onDbChange)
  return () => {
    events.off('dbChange', onDbChange)
    feed?.remove()
    feed = null
  }
}
