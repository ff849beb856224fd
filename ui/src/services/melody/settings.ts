// The settings document as the product-server client sees it: the document loaded at
// start-up until the "config" store exists, the store from then on.
import type { Config } from '../../models/config'
import { configService } from '../config'

/** The part of the "config" store the client uses. */
export interface SettingsStore {
  readonly config: Config
  updateConfig(key: string, value: unknown): Promise<void>
}

let early: Config | null = null
let store: SettingsStore | null = null

export const accountSettings = {
  /** The document loaded by start-up, used until the UI and its stores exist. */
  bootstrap(doc: Config): void {
    early = doc
  },

  /** The store, once start-up created it; `null` goes back to the loaded document. */
  attach(settings: SettingsStore | null): void {
    store = settings
  },

  get config(): Config {
    if (store) return store.config
    if (early) return early
    throw new Error('settings are not loaded')
  },

  /** Sets the key at once in memory; the promise settles when it is stored. */
  update(key: string, value: unknown): Promise<void> {
    if (store) return store.updateConfig(key, value)
    if (!early) return Promise.reject(new Error('settings are not loaded'))
    early[key] = value
    return configService.updateConfigByKey(key, value)
  },
}
