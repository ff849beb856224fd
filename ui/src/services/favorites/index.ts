// The user's playlists: their name rule, every change the views make to them, and the
// sidebar's copy in "favoriteStore" kept current from the change feed.
import { bus, type BusEvents } from '../../bus'
import type { Emitter } from 'mitt'
import { favoriteRepository, libraryDatabase, type LibraryDatabase } from '../db'
import type { ChangeHandle } from '../db'
import type { AudioRecord, FavoriteRecord } from '../../models/records'
import { DEFAULT_COVER } from '../../models/constants'
import { accountRecordId, uuidV7Hex } from '../../utils/ids'
import { useFavoriteStore } from '../../stores/favorite'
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

/** Appends the song to the playlist and stores it; resolves to the stored record. */
export async function addAudioToFavorite(
  favorite: FavoriteRecord,
  song: AudioRecord,
  repo: Pick<FavoriteStorage, 'modifyFavorite'> = favoriteRepository,
  now: number = Date.now(),
): Promise<FavoriteRecord> {
  const next = plainCopy({ ...favorite, audios: [...favorite.audios, song], updateTime: now })
  await repo.modifyFavorite(next)
  return next
}

/** Stores the playlist's songs in the given order. */
export async function reorderFavoriteAudios(
  favorite: FavoriteRecord,
  audios: AudioRecord[],
  repo: Pick<FavoriteStorage, 'modifyFavorite'> = favoriteRepository,
  now: number = Date.now(),
): Promise<FavoriteRecord> {
  const next = plainCopy({ ...favorite, audios, updateTime: now })
  await repo.modifyFavorite(next)
  return next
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
  let feed: ChangeHandle | null = null
  const register = () => {
    feed?.remove()
    feed = lib.isOpen ? lib.onChange('favorites', () => listener()) : null
  }
  const onDbChange = () => {
    register()
    listener()
  }
  register()
  events.on('dbChange', onDbChange)
  return () => {
    events.off('dbChange', onDbChange)
    feed?.remove()
    feed = null
  }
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
      () => void this.reload().catch(() => undefined),
      this.lib,
      this.events,
    )
    await this.reload()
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
    const next = plainCopy({ ...list, favoriteName: name, updateTime: this.clock() })
    await this.repo.modifyFavorite(next)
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

/** The one controller, bound to "favoriteStore" of the active store set. */
export function useFavoriteController(): FavoriteController {
  if (!shared) {
    shared = new FavoriteController(useFavoriteStore())
    if (__TEST_HOOKS__)
      window.__FAVORITES__ = {
        stored: () => favoriteRepository.queryFavorites(),
        addAudio: async (id, song) => {
          const list = await favoriteRepository.queryFavoriteById(id)
          if (list) await addAudioToFavorite(list, song)
        },
      }
  }
  return shared
}

/** Replaces the lists in "favoriteStore" by the stored ones (after a database switch). */
export function reloadFavorites(): Promise<void> {
  return useFavoriteController().reload()
}
