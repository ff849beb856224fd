import { dialog, logger, updater } from '../host'
import { reportFailure } from './notify'

const log = logger('update-check.ts')

export const UPDATE_CHECK_DELAY_MS = 300000

/**
 * Asks the host for an update; when one exists, asks the user and installs on Yes.
 * The host offers download and install as one step, so the question comes before the
 * download. A failure is logged and never shown.
 */
export async function checkForUpdate(): Promise<void> {
  let update
  try {
    update = await updater.check()
  } catch (e) {
    log.failure('检查更新失败', e)
    return
  }
  log.info(`update:${JSON.stringify(update)}`)
  if (!update) return
  const yes = await dialog
    .ask(`新版本${update.version}已经准备好了，是否安装?${update.body ?? ''}`, {
      title: '新版本',
      kind: 'info',
    })
    .catch((e) => {
      log.failure('询问安装更新失败', e)
      return false
    })
  if (yes) await updater.downloadAndInstall().catch((e) => reportFailure(log, '安装更新失败', e))
}

export function scheduleUpdateCheck(delayMs = UPDATE_CHECK_DELAY_MS): void {
  setTimeout(() => void checkForUpdate(), delayMs)
}
