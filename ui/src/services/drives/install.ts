// The cloud-drive and WebDAV sources, installed once the settings store exists.
import { melodyClient } from '../melody'
import { installAliyunDrive } from './aliyun'
import { installBaiduDrive } from './baidu'
import { installWebdav } from './webdav'
import type { DriveWiring } from './wiring'

/** The settings as the drives read and write them (the "config" store). */
export type DriveSettings = Omit<DriveWiring, 'post'>

export function installDrives(settings: DriveSettings): void {
  const wiring: DriveWiring = {
    ...settings,
    post: (path, options) => melodyClient.post(path, options),
  }
  installAliyunDrive(wiring)
  installBaiduDrive(wiring)
  installWebdav(wiring)
}
