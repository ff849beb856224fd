// The settings document as the product-server client sees it: the document loaded at
// start-up until the "config" store exists, the store from then on.
import { getActivePinia } from 'pinia'
import type { Config } from '../../models/config'
import { configService } from '../config'
import { useConfigStore } from '../../stores/config'

let early: Config | null = null

export const accountSettings = {
  /** The document loaded by start-up, used until the UI and its stores exist. */
  bootstrap(doc: Config): void {
    early = doc
  },

  get config(): Config {
    const pinia = getActivePinia()
    if (pinia) return useConfigStore(pinia).config
    if (early) return early
    throw new Error('settings are not loaded')
  },

  /** Sets the key at once in memory; the promise settles when it is stored. */
  update(key: string, value: unknown): Promise<void> {
    const pinia = getActivePinia()
    if (pinia) return useConfigStore(pinia).updateConfig(key, value)
    if (!early) return Promise.reject(new Error('settings are not loaded'))
    early[key] = value
    return configService.updateConfigByKey(key, value)
  },
}
