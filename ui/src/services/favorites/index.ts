// The user's playlists: their name rule, every change the views make to them, and the
// sidebar's copy in "favoriteStore" kept current from the change feed.
import { bus, type BusEvents } from '../../bus'
import type { Emitter } from 'mitt'
import {
  favoriteRepository,
  followCollection,
  libraryDatabase,
  mergeById,
  type LibraryDatabase,
} from '../db'
import type { AudioRecord, FavoriteRecord } from '../../models/records'
import { DEFAULT_COVER } from '../../models/constants'
import { accountRecordId, uuidV7Hex } from '../../utils/ids'
import { logger } from '../../host'
import { plainCopy } from '../../utils'

/**
 * 1 to 13 characters (code points, so a Chinese character is one), not led by a full stop,
 * none of \ / : * ? " < > | @ # and no white space.
 */
export const PLAYLIST_NAME_RULE = /^(?!\.)[^\\/:*?"<>|@#\s]{1,13}$/u

export const INVALID_PLAYLIST_NAME = '无效歌单名'

export function isValidPlaylistName(name: string): boolean {
  return PLAYLIST_NAME_RULE.test(name)
}

/** The storage operations the playlist changes use. */
export interface FavoriteStorage {
  queryFavorites(): Promise<FavoriteRecord[]>
  queryFavoriteById(id: string): Promise<FavoriteRecord | undefined>
  addFavorite(list: FavoriteRecord): Promise<void>
  modifyFavorite(list: FavoriteRecord): Promise<void>
  updateFavorite(
    id: string,
    change: (stored: FavoriteRecord) => Partial<FavoriteRecord> | null,
  ): Promise<FavoriteRecord | undefined>
  removeFavorite(list: { id: string }): Promise<void>
  batchModifyFavorite(lists: FavoriteRecord[]): Promise<void>
}

export interface PlaysSongs {
  playAudios(songs: AudioRecord[]): Promise<void>
}

export function newFavorite(accountId: string, name: string, now: number): FavoriteRecord {
  const favoriteId = uuidV7Hex()
  return {
    id: accountRecordId(accountId, favoriteId),
    uid: accountId,
    favoriteId,
    favoriteName: name,
    cover: DEFAULT_COVER,
    order: now,
    audios: [],
    createTime: now,
    updateTime: now,
  }
}

type UpdatesFavorites = Pick<FavoriteStorage, 'updateFavorite'>

/**
 * Appends the song to the playlist as stored now (not to the caller's copy, which may miss
 * a song added meanwhile here or on another machine); a song already in it is not added
 * twice. Resolves to the stored list, or undefined when the list is gone.
 */
export function addAudioToFavorite(
  favorite: { id: string },
  song: AudioRecord,
  repo: UpdatesFavorites = favoriteRepository,
  now: number = Date.now(),
): Promise<FavoriteRecord | undefined> {
  const copy = plainCopy(song)
  return repo.updateFavorite(favorite.id, (stored) =>
    stored.audios.some((a) => a.id === copy.id)
      ? null
      : { audios: [...stored.audios, copy], updateTime: now },
  )
}

/**
 * The songs of a list after the user turned the copy `base` into `shown` (reordered or
 * removed songs), laid over the list as `stored` now: a song someone else added since stays
 * (at the end), a song someone else removed since stays removed.
 */
export function mergeFavoriteAudios(
  base: AudioRecord[],
  shown: AudioRecord[],
  stored: AudioRecord[],
): AudioRecord[] {
  return mergeById(base, shown, stored)
}

/** Stores the playlist's songs in the order shown; see `mergeFavoriteAudios`. */
export function reorderFavoriteAudios(
  favorite: FavoriteRecord,
  audios: AudioRecord[],
  repo: UpdatesFavorites = favoriteRepository,
  now: number = Date.now(),
): Promise<FavoriteRecord | undefined> {
  const base = plainCopy(favorite.audios)
  const shown = plainCopy(audios)
  return repo.updateFavorite(favorite.id, (stored) => ({
    audios: mergeFavoriteAudios(base, shown, stored.audios),
    updateTime: now,
  }))
}

export function playFavorite(favorite: FavoriteRecord, player: PlaysSongs): Promise<void> {
  return player.playAudios(plainCopy(favorite.audios))
}

/**
 * Calls `listener` on every batch of changes of the playlist collection, and after a
 * database switch ("dbChange") registers again on the new database and calls it once.
 * Returns the function that stops both.
 */
export function watchFavoriteChanges(
  listener: () => void,
  lib: LibraryDatabase = libraryDatabase,
  events: Emitter<BusEvents> = bus,
): () => void {
  return followCollection('favorites', () => listener(), { onSwitch: listener, lib, events })
}

/**
 * The sidebar's playlist changes. Each one touches "favoriteStore" only after storage
 * succeeded, so a failure leaves the shown lists as they were.
 */
export class FavoriteController {
  /** Bumped by every write to the store, so a reload that started earlier is dropped. */
  private generation = 0
  private unwatch: (() => void) | null = null

  constructor(
    private readonly store: { favorites: FavoriteRecord[] },
    private readonly repo: FavoriteStorage = favoriteRepository,
    private readonly clock: () => number = Date.now,
    private readonly lib: LibraryDatabase = libraryDatabase,
    private readonly events: Emitter<BusEvents> = bus,
  ) {}

  /** Fills the store with the stored lists, descending `order`. */
  async reload(): Promise<void> {
    const ticket = ++this.generation
    const lists = await this.repo.queryFavorites()
    if (ticket === this.generation) this.store.favorites = lists
  }

  /** Fills the store and follows the collection from now on; a second call does nothing. */
  async start(): Promise<void> {
    if (this.unwatch) return
    this.unwatch = watchFavoriteChanges(
      () =>
        void this.reload().catch((e) =>
          // The sidebar keeps the lists it shows; the next change reads them again.
          logger('favorites').failure('重新读取歌单失败', e),
        ),
      this.lib,
      this.events,
    )
    await this.reload()
  }

  /** Empties the sidebar's lists (the stored ones stay). */
  clear(): void {
    this.setLists([])
  }

  stop(): void {
    this.unwatch?.()
    this.unwatch = null
  }

  private setLists(lists: FavoriteRecord[]): void {
    this.generation++
    this.store.favorites = lists
  }

  /** Creates a playlist and puts it first; the name must follow the rule. */
  async create(name: string, accountId: string): Promise<FavoriteRecord> {
    if (!isValidPlaylistName(name)) throw INVALID_PLAYLIST_NAME
    const list = newFavorite(accountId, name, this.clock())
    await this.repo.addFavorite(list)
    this.setLists([list, ...this.store.favorites.filter((f) => f.id !== list.id)])
    return list
  }

  async rename(list: FavoriteRecord, name: string): Promise<FavoriteRecord> {
    if (!isValidPlaylistName(name)) throw INVALID_PLAYLIST_NAME
    const updateTime = this.clock()
    // Only the name: the songs may have changed since the caller's copy was read.
    const stored = await this.repo.updateFavorite(list.id, () => ({
      favoriteName: name,
      updateTime,
    }))
    const next = stored ?? plainCopy({ ...list, favoriteName: name, updateTime })
    this.setLists(this.store.favorites.map((f) => (f.id === next.id ? next : f)))
    return next
  }

  async remove(list: FavoriteRecord): Promise<void> {
    await this.repo.removeFavorite({ id: list.id })
    this.setLists(this.store.favorites.filter((f) => f.id !== list.id))
  }

  /**
   * Stores the lists in the order shown: the first of n gets `order` n − 1, the last 0,
   * so the descending sort gives the same order back; all share one `updateTime`.
   */
  async reorder(shown: FavoriteRecord[]): Promise<FavoriteRecord[]> {
    const stamp = this.clock()
    const next = plainCopy(
      shown.map((l, i) => ({ ...l, order: shown.length - 1 - i, updateTime: stamp })),
    )
    await this.repo.batchModifyFavorite(next)
    this.setLists(next)
    return next
  }
}

declare global {
  interface Window {
    /** The UI test build only: the stored playlists, as the page's tests check them. */
    __FAVORITES__?: {
      stored: () => Promise<FavoriteRecord[]>
      addAudio: (id: string, song: AudioRecord) => Promise<unknown>
    }
  }
}

let shared: FavoriteController | null = null

/** Creates the one controller on "favoriteStore", which start-up hands in. */
export function installFavorites(store: { favorites: FavoriteRecord[] }): FavoriteController {
  shared?.stop()
  shared = new FavoriteController(store)
  if (__TEST_HOOKS__)
    window.__FAVORITES__ = {
      stored: () => favoriteRepository.queryFavorites(),
      addAudio: (id, song) => addAudioToFavorite({ id }, song),
    }
  return shared
}

/** The controller start-up installed. */
export function useFavoriteController(): FavoriteController {
  if (!shared) throw new Error('favorites are not installed yet')
  return shared
}

/** Replaces the lists in "favoriteStore" by the stored ones (after a database switch). */
export function reloadFavorites(): Promise<void> {
  return useFavoriteController().reload()
}
