import { dialog, log, updater } from '../host'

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
    void log.warn(`检查更新失败：${JSON.stringify(e)}`, 'update-check.ts')
    return
  }
  void log.info(`update:${JSON.stringify(update)}`, 'update-check.ts')
  if (!update) return
  const yes = await dialog
    .ask(`新版本${update.version}已经准备好了，是否安装?${update.body ?? ''}`, {
      title: '新版本',
      kind: 'info',
    })
    .catch(() => false)
  if (yes) await updater.downloadAndInstall().catch(() => undefined)
}

export function scheduleUpdateCheck(delayMs = UPDATE_CHECK_DELAY_MS): void {
  setTimeout(() => void checkForUpdate(), delayMs)
}
