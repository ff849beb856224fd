// Hands the services the stores they work on, once the stores exist: no service reaches
// for a store itself, so the services sit below the stores.
import type { Pinia } from 'pinia'
import { useConfigStore } from './stores/config'
import { useFavoriteStore } from './stores/favorite'
import { usePlayerStore } from './stores/player'
import { usePlaylistStore } from './stores/playlist'
import { useSyncStore } from './stores/sync'
import { accountSettings } from './services/melody'
import { provideAccountSettings } from './services/account'
import { installFavorites } from './services/favorites'
import { provideScrapeStores } from './services/scan'
import type { PlaybackStores } from './services/playback'

/** Wires the stores of `pinia` into the services; returns those playback starts with. */
export function provideStoresToServices(pinia: Pinia): PlaybackStores {
  const config = useConfigStore(pinia)
  accountSettings.attach(config)
  provideAccountSettings(config)
  installFavorites(useFavoriteStore(pinia))
  provideScrapeStores({ syncStore: useSyncStore(pinia), configStore: config })
  return { config, player: usePlayerStore(pinia), playlist: usePlaylistStore(pinia) }
}
