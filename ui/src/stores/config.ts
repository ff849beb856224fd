import { defineStore } from 'pinia'
import { configService } from '../services/config'
import type { Config } from '../models/config'

export const useConfigStore = defineStore('config', {
  state: () => ({ config: {} as Config }),
  actions: {
    /** Sets the key at once; the promise settles when the store file did. */
    updateConfig(key: string, value: unknown): Promise<void> {
      this.config[key] = value
      return configService.updateConfigByKey(key, value)
    },
    async deleteConfigByKeys(keys: string[]): Promise<void> {
      await configService.deleteConfigByKeys(keys)
      for (const key of keys) this.config[key] = null
    },
    setConfig(doc: Config): Promise<void> {
      this.config = doc
      return configService.updateConfig(doc)
    },
  },
})

export type ConfigStore = ReturnType<typeof useConfigStore>
