// The start-up reports to the product's server: who this installation is, and whether
// the server has a notice that ends the program.
import { app, dialog, log, os, processHost } from '../../host'
import type { Account } from '../../models/records'
import type { Config } from '../../models/config'
import { errorText } from '../../utils/errors'
import type { MelodyClient } from '../melody'

const HERE = 'account/reports.ts'

export type ReportParams = {
  client_id: string
  account_id: string
  client_ver: string
  os: string
  os_ver: string
  arch: string
}

export async function reportParams(config: Config): Promise<ReportParams> {
  const [info, system] = await Promise.all([app.info(), os.info()])
  return {
    client_id: String(config.clientId ?? ''),
    account_id: (config.account as Account | undefined)?.accountId ?? 'guest',
    client_ver: info.version,
    os: system.platform,
    os_ver: system.version,
    arch: system.arch,
  }
}

export async function whoami(config: Config, client: MelodyClient): Promise<void> {
  // Without a product server there is nobody to report to.
  if (!client.baseUrl) return
  try {
    await client.post('/client/whoami', { params: await reportParams(config) })
  } catch (e) {
    void log.warn(`无法更新客户端信息:${errorText(e)}`, HERE)
  }
}

/** A notice with status "Y" is shown, and whatever the answer the program then ends. */
export async function sos(config: Config, client: MelodyClient): Promise<void> {
  let notice: { status?: unknown; info?: unknown } | null
  if (!client.baseUrl) return
  try {
    notice = await client.post('/sos', { params: await reportParams(config) })
  } catch (e) {
    void log.warn(`sos:${errorText(e)}`, HERE)
    return
  }
  if (notice?.status !== 'Y') return
  try {
    await dialog.ask(String(notice.info ?? ''), { title: 'Orvalin', kind: 'warning' })
  } finally {
    await processHost.exit(0)
  }
}
