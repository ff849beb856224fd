// The cloud-drive sources, installed once the settings store exists.
import { melodyClient } from '../melody'
import { installAliyunDrive, type AliyunWiring } from './aliyun'

/** The settings as the drives read and write them (the "config" store). */
export type DriveSettings = Omit<AliyunWiring, 'post'>

export function installDrives(settings: DriveSettings): void {
  installAliyunDrive({
    ...settings,
    post: (path, options) => melodyClient.post(path, options),
  })
}
