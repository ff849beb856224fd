// The cloud-drive sources, installed once the settings store exists.
import type { Pinia } from 'pinia'
import { useConfigStore } from '../../stores/config'
import { installAliyunDrive, type MelodyPost } from './aliyun'

/** The product server's POST; the account's client takes this place once it is there. */
const melodyPost: MelodyPost = () => Promise.reject('产品服务器暂不可用')

export function installDrives(pinia: Pinia): void {
  const config = useConfigStore(pinia)
  installAliyunDrive({
    config: () => config.config,
    updateConfig: (key, value) => config.updateConfig(key, value),
    deleteConfigByKeys: (keys) => config.deleteConfigByKeys(keys),
    post: (path, options) => melodyPost(path, options),
  })
}
