// The right-click menu of a queue row, shown by the host as a native pop-up menu.
import { popupMenu, type MenuEntry } from '../../host'
import type { AudioRecord, FavoriteRecord } from '../../models/records'

export interface QueueMenuActions {
  playWithAudio(song: AudioRecord): Promise<void>
  removeAudio(index: number): Promise<void>
  emptyPlaylist(): Promise<void>
}

export interface PlaylistStorage {
  queryFavorites(): Promise<FavoriteRecord[]>
  modifyFavorite(list: FavoriteRecord): Promise<void>
}

/** The entries of the menu; the playlists are read when the menu opens. */
export async function queueMenuEntries(
  song: AudioRecord,
  index: number,
  player: QueueMenuActions,
  playlists: PlaylistStorage,
): Promise<MenuEntry[]> {
  const lists = await playlists.queryFavorites().catch(() => [] as FavoriteRecord[])
  return [
    { text: '播放', action: () => player.playWithAudio(song) },
    {
      text: '添加到',
      items: lists.map((list) => ({
        text: list.favoriteName,
        enabled: !list.audios.some((a) => a.id === song.id),
        action: () =>
          playlists.modifyFavorite({
            ...list,
            audios: [...list.audios, song],
            updateTime: Date.now(),
          }),
      })),
    },
    { text: '删除', action: () => player.removeAudio(index) },
    { text: '清空播放列表', action: () => player.emptyPlaylist() },
  ]
}

export async function showQueueContextMenu(
  song: AudioRecord,
  index: number,
  player: QueueMenuActions,
  playlists: PlaylistStorage,
): Promise<void> {
  await popupMenu(await queueMenuEntries(song, index, player, playlists))
}
