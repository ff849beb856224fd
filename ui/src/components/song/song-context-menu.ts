// The right-click menu of a song row, shown by the host as a native pop-up menu.
//
//   showSongContextMenu(song, deps)      the menu for one song (`appSongMenuDeps` in a view)
//   songMenuEntries(song, deps)          its items, built when the menu opens (testable)
//   removeSongFromLibrary(song, deps)    the "删除" action on its own
//
// `song` should be a plain copy of the row's record: the menu keeps it while open.
import { logger, popupMenu, type MenuItem } from '../../host'
import { attempt } from '../../services/notify'
import type { AudioRecord, FavoriteRecord } from '../../models/records'

const log = logger('song-context-menu.ts')

export interface SongMenuDeps {
  player: {
    playWithAudio(song: AudioRecord): Promise<void>
    add2Playlist(song: AudioRecord, playNext?: boolean): Promise<void>
  }
  /** Id of the song in `playing`. */
  playingId(): string
  audios: {
    queryTopPicks(): Promise<AudioRecord[]>
    modifyTopPick(song: AudioRecord): Promise<void>
    removeAudio(song: { id: string }): Promise<void>
  }
  favorites: { queryFavorites(): Promise<FavoriteRecord[]> }
  /** Appends the song to the playlist and stores it. */
  addToFavorite(list: FavoriteRecord, song: AudioRecord): Promise<void>
  /** The stored play queue. */
  storedQueue: { removeById(id: string): Promise<void> }
  /** The in-memory play queue ("playlistStore" `sequence`). */
  queue: { indexOf(id: string): number; remove(index: number): void }
  openEditor(audioId: string): unknown
}

/** Song record, then stored queue entry, then in-memory queue entry (only when present). */
export async function removeSongFromLibrary(
  song: { id: string },
  deps: Pick<SongMenuDeps, 'audios' | 'storedQueue' | 'queue'>,
): Promise<void> {
  await deps.audios.removeAudio(song)
  await deps.storedQueue.removeById(song.id)
  const at = deps.queue.indexOf(song.id)
  if (at !== -1) deps.queue.remove(at)
}

export async function songMenuEntries(song: AudioRecord, deps: SongMenuDeps): Promise<MenuItem[]> {
  // A failed read leaves the menu usable: no playlists, and the song taken as unmarked.
  const [picks, lists] = await Promise.all([
    deps.audios.queryTopPicks().catch((e) => {
      log.failure('读取收藏失败', e)
      return [] as AudioRecord[]
    }),
    deps.favorites.queryFavorites().catch((e) => {
      log.failure('读取歌单失败', e)
      return [] as FavoriteRecord[]
    }),
  ])
  const isPick = picks.some((s) => s.id === song.id)
  return [
    { id: 'play', text: '播放', action: () => deps.player.playWithAudio(song) },
    {
      id: 'nextPlay',
      text: '下一首播放',
      enabled: song.id !== deps.playingId(),
      action: () => deps.player.add2Playlist(song, true),
    },
    { id: 'addToPlaylist', text: '加入播放列表', action: () => deps.player.add2Playlist(song) },
    { id: 'remove', text: '删除', action: () => removeSongFromLibrary(song, deps) },
    {
      id: 'addTo',
      text: '添加到',
      items: lists.map((list) => ({
        id: list.id,
        text: list.favoriteName,
        enabled: !(list.audios ?? []).some((a) => a.id === song.id),
        action: () => deps.addToFavorite(list, song),
      })),
    },
    {
      id: 'addToTopPick',
      text: isPick ? '取消收藏' : '收藏',
      action: () => deps.audios.modifyTopPick(song),
    },
    { id: 'edit', text: '编辑', action: () => deps.openEditor(song.id) },
  ]
}

/** Shows the menu; a failure of the chosen action is logged and shown. Never rejects. */
export function showSongContextMenu(song: AudioRecord, deps: SongMenuDeps): Promise<boolean> {
  return attempt(log, '歌曲操作失败', async () => popupMenu(await songMenuEntries(song, deps)))
}
