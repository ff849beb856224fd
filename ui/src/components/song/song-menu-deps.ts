// The song menu wired to the app's services; call from a component's setup.
import type { Router } from 'vue-router'
import { audioRepository, favoriteRepository, playListRepository } from '../../services/db'
import { addAudioToFavorite } from '../../services/favorites'
import { usePlayerController, usePlaylistController } from '../../services/playback'
import { usePlaylistStore } from '../../stores/playlist'
import type { SongMenuDeps } from './song-context-menu'

export function appSongMenuDeps(router: Router): SongMenuDeps {
  const queueStore = usePlaylistStore()
  return {
    player: usePlayerController(),
    playingId: () => queueStore.playing.id,
    audios: audioRepository,
    favorites: favoriteRepository,
    addToFavorite: async (list, song) => {
      await addAudioToFavorite(list, song)
    },
    storedQueue: playListRepository,
    queue: usePlaylistController(),
    openEditor: (audioId) => router.push({ path: '/editor', query: { audioId } }),
  }
}
