// The right-click menu of a queue row, shown by the host as a native pop-up menu.
import { logger, popupMenu, type MenuEntry } from '../../host'
import { attempt } from '../../services/notify'
import { addAudioToFavorite, type FavoriteStorage } from '../../services/favorites'
import type { AudioRecord, FavoriteRecord } from '../../models/records'

const log = logger('queue-context-menu.ts')

export interface QueueMenuActions {
  playWithAudio(song: AudioRecord): Promise<void>
  removeAudio(index: number): Promise<void>
  emptyPlaylist(): Promise<void>
}

export type PlaylistStorage = Pick<FavoriteStorage, 'queryFavorites' | 'updateFavorite'>

/** The entries of the menu; the playlists are read when the menu opens. */
export async function queueMenuEntries(
  song: AudioRecord,
  index: number,
  player: QueueMenuActions,
  playlists: PlaylistStorage,
): Promise<MenuEntry[]> {
  const lists = await playlists.queryFavorites().catch((e) => {
    log.failure('读取歌单失败', e)
    return [] as FavoriteRecord[]
  })
  return [
    { id: 'play', text: '播放', action: () => player.playWithAudio(song) },
    {
      id: 'addTo',
      text: '添加到',
      items: lists.map((list) => ({
        id: list.id,
        text: list.favoriteName,
        enabled: !list.audios.some((a) => a.id === song.id),
        // Appends to the list as stored by then, not to the copy read when the menu opened.
        action: () => addAudioToFavorite(list, song, playlists),
      })),
    },
    { id: 'remove', text: '删除', action: () => player.removeAudio(index) },
    { id: 'empty', text: '清空播放列表', action: () => player.emptyPlaylist() },
  ]
}

/** Shows the menu; a failure of the chosen action is logged and shown. Never rejects. */
export function showQueueContextMenu(
  song: AudioRecord,
  index: number,
  player: QueueMenuActions,
  playlists: PlaylistStorage,
): Promise<boolean> {
  return attempt(log, '播放列表操作失败', async () =>
    popupMenu(await queueMenuEntries(song, index, player, playlists)),
  )
}
