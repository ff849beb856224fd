// The cloud-drive sources, installed once the settings store exists.
import type { Pinia } from 'pinia'
import { useConfigStore } from '../../stores/config'
import { melodyClient } from '../melody'
import { installAliyunDrive } from './aliyun'

export function installDrives(pinia: Pinia): void {
  const config = useConfigStore(pinia)
  installAliyunDrive({
    config: () => config.config,
    updateConfig: (key, value) => config.updateConfig(key, value),
    deleteConfigByKeys: (keys) => config.deleteConfigByKeys(keys),
    post: (path, options) => melodyClient.post(path, options),
  })
}
