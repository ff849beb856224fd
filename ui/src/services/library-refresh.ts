// The refresh button rescans every configured source. The scanners register themselves
// here; the order of the list is fixed: Aliyun Drive, Baidu Netdisk, local disk.
import type { Config } from '../models/config'
import { logger } from '../host'
import { LocalScanner } from './scan'

export interface Scanner {
  start(): Promise<void>
}

export type ScannerSource = 'aliyunDrive' | 'baiduDrive' | 'local'
export type ScannerFactory = (config: Config) => Scanner

const log = logger('library-refresh.ts')

const factories = new Map<ScannerSource, ScannerFactory>()

export function registerScanner(source: ScannerSource, factory: ScannerFactory): void {
  factories.set(source, factory)
}

/** Which sources a refresh scans, in order. WebDAV sources are not part of it. */
export function sourcesToScan(config: Config): ScannerSource[] {
  const out: ScannerSource[] = []
  const aliyun = 'audio.source.remoteSource.aliyunDrive'
  const baidu = 'audio.source.remoteSource.baiduDrive'
  if (config[`${aliyun}.auth`] && config[`${aliyun}.selected`]) out.push('aliyunDrive')
  if (config[`${baidu}.auth`] && config[`${baidu}.selected`]) out.push('baiduDrive')
  if (config['audio.source.localSource']) out.push('local')
  return out
}

/** Starts each scanner without waiting for the one before it to finish. */
export function refreshLibrary(config: Config): void {
  for (const source of sourcesToScan(config)) {
    const factory = factories.get(source)
    // A scanner that cannot start says so in the log; the others go on.
    if (factory)
      void Promise.resolve()
        .then(() => factory(config).start())
        .catch((e) => log.failure('刷新媒体库失败', e))
  }
}

registerScanner('local', (config) => new LocalScanner(config['audio.source.localSource']))
