// Renewal of the Aliyun Drive access token through the product's server.
import type { AliyunDriveAuth } from '../../../models/records'
import { driveTokenRefresher, type TokenDeps } from '../token-refresher'

export type { MelodyPost } from '../token-refresher'

export const AUTH_KEY = 'audio.source.remoteSource.aliyunDrive.auth'

export function tokenRefresher(deps: TokenDeps<AliyunDriveAuth>): () => Promise<void> {
  return driveTokenRefresher('aliyun', deps)
}
