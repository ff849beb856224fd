// The settings document: loaded once before the UI exists, migrated by "ver", then
// written back key by key. Credentials live in the secret store, never in the plain file.
import { HostStore, path as hostPath, secret } from '../host'
import { CREDENTIAL_KEYS, DEFAULT_CONFIG, type Config } from '../models/config'
import { SETTINGS_STORE_FILE } from '../models/constants'

export interface ConfigMigration {
  ver: number
  add?: Record<string, unknown>
  /** [source, target]: the value under source moves to target. */
  modified?: [string, string][]
  remove?: string[]
}

/** The program's layout changes, in any order; they are applied by ascending "ver". */
export const CONFIG_MIGRATIONS: ConfigMigration[] = []

export function isTruthy(value: unknown): boolean {
  return Boolean(value)
}

function isCredential(key: string): boolean {
  return CREDENTIAL_KEYS.includes(key)
}

export class ConfigService {
  private store: HostStore | null = null

  constructor(
    private readonly migrations: ConfigMigration[] = CONFIG_MIGRATIONS,
    private readonly storePath?: string,
  ) {}

  private async open(): Promise<HostStore> {
    if (!this.store) {
      const file =
        this.storePath ??
        hostPath.join(await hostPath.resolveDirectory('AppData'), SETTINGS_STORE_FILE)
      this.store = new HostStore(file)
    }
    return this.store
  }

  async init(): Promise<Config> {
    const store = await this.open()
    const entries = await store.entries()
    if (entries.length === 0) {
      // The defaults built at this start: their "clientId" becomes the installation's.
      const defaults = structuredClone(DEFAULT_CONFIG) as Config
      await Promise.all(Object.entries(defaults).map(([k, v]) => this.writeFirstRun(k, v)))
      return defaults
    }
    const doc: Record<string, unknown> = Object.fromEntries(entries)
    // A credential found in the plain file is still read; the secret store wins.
    const secrets = await Promise.all(CREDENTIAL_KEYS.map((k) => secret.get(k)))
    CREDENTIAL_KEYS.forEach((key, i) => {
      const text = secrets[i]
      if (text !== null && text !== undefined) doc[key] = JSON.parse(text)
    })
    await this.migrate(doc)
    return doc as Config
  }

  /** First run writes every default, nulls included, so the file shows the whole layout. */
  private async writeFirstRun(key: string, value: unknown): Promise<void> {
    if (isCredential(key) && isTruthy(value)) return this.updateConfigByKey(key, value)
    await (await this.open()).set(key, value)
  }

  private async migrate(doc: Record<string, unknown>): Promise<void> {
    const current = typeof doc.ver === 'number' ? doc.ver : 0
    const pending = this.migrations.filter((m) => m.ver > current).sort((a, b) => a.ver - b.ver)
    for (const m of pending) {
      doc.ver = m.ver
      await this.updateConfigByKey('ver', m.ver)
      for (const [key, value] of Object.entries(m.add ?? {})) {
        doc[key] = value
        await this.updateConfigByKey(key, value)
      }
      for (const [source, target] of m.modified ?? []) {
        if (!(source in doc)) continue
        const value = doc[source]
        delete doc[source]
        await this.deleteKey(source)
        doc[target] = value
        await this.updateConfigByKey(target, value)
      }
      for (const key of m.remove ?? []) {
        delete doc[key]
        await this.deleteKey(key)
      }
    }
  }

  /** A truthy value is written; a falsy one (null, false, 0, "") deletes the key instead. */
  async updateConfigByKey(key: string, value: unknown): Promise<void> {
    if (!isTruthy(value)) return this.deleteKey(key)
    const store = await this.open()
    if (isCredential(key)) {
      await secret.set(key, JSON.stringify(value))
      // Moves a value left in the plain file by an older layout.
      if (await store.has(key)) await store.delete(key)
      return
    }
    await store.set(key, value)
  }

  async updateConfig(doc: Config): Promise<void> {
    await Promise.all(Object.entries(doc).map(([k, v]) => this.updateConfigByKey(k, v)))
  }

  async deleteConfigByKeys(keys: string[]): Promise<void> {
    await Promise.all(keys.map((k) => this.deleteKey(k)))
  }

  async loadConfigByKey<T = unknown>(key: string): Promise<T | null> {
    if (isCredential(key)) {
      const text = await secret.get(key)
      if (text !== null && text !== undefined) return JSON.parse(text) as T
    }
    return (await this.open()).get<T>(key)
  }

  private async deleteKey(key: string): Promise<void> {
    const store = await this.open()
    if (isCredential(key)) await secret.delete(key)
    await store.delete(key)
  }
}

export const configService = new ConfigService()
