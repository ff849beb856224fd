// The song menu wired to the app's services; call from a component's setup.
import type { Router } from 'vue-router'
import { audioRepository, favoriteRepository, playListRepository } from '../../services/db'
import { usePlayerController, usePlaylistController } from '../../services/playback'
import { usePlaylistStore } from '../../stores/playlist'
import type { AudioRecord, FavoriteRecord } from '../../models/records'
import type { SongMenuDeps } from './song-context-menu'

/** Appends the song to the playlist, marks it changed now and stores it. */
export async function appendToFavorite(list: FavoriteRecord, song: AudioRecord): Promise<void> {
  await favoriteRepository.modifyFavorite({
    ...list,
    audios: [...(list.audios ?? []), song],
    updateTime: Date.now(),
  })
}

export function appSongMenuDeps(router: Router): SongMenuDeps {
  const queueStore = usePlaylistStore()
  return {
    player: usePlayerController(),
    playingId: () => queueStore.playing.id,
    audios: audioRepository,
    favorites: favoriteRepository,
    addToFavorite: appendToFavorite,
    storedQueue: playListRepository,
    queue: usePlaylistController(),
    openEditor: (audioId) => router.push({ path: '/editor', query: { audioId } }),
  }
}
