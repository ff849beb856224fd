// What every source needs from the page to be installed: the settings ("config" store)
// and the product server's POST.
import type { Config } from '../../models/config'
import type { MelodyPost } from './token-refresher'

export interface DriveWiring {
  config(): Config
  updateConfig(key: string, value: unknown): Promise<void>
  deleteConfigByKeys(keys: string[]): Promise<void>
  /** The product server's POST (`MelodyClient.post`). */
  post: MelodyPost
}
