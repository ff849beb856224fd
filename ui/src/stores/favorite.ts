import { defineStore } from 'pinia'
import type { FavoriteRecord } from '../models/records'

/** The user's playlists as the sidebar shows them: descending `order`. */
export const useFavoriteStore = defineStore('favoriteStore', {
  state: () => ({ favorites: [] as FavoriteRecord[] }),
  actions: {
    clear() {
      this.favorites = []
    },
  },
})

export type FavoriteStore = ReturnType<typeof useFavoriteStore>
