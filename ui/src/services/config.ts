// The settings document: loaded once before the UI exists, migrated by "ver", then
// written back key by key. Credentials live in the secret store, never in the plain file.
// Stored data that cannot be read never stops a start: what is broken or missing takes its
// default, the log says so, and nothing stored is deleted on the way (the host keeps a copy
// of a settings file it could not parse).
import { HostStore, logger, path as hostPath, secret, type StoreEntries } from '../host'
import { CREDENTIAL_KEYS, DEFAULT_CONFIG, type Config } from '../models/config'
import { SETTINGS_STORE_FILE } from '../models/constants'

const log = logger('services/config.ts')

/** "array", "null", or the `typeof`: a stored value of another kind than its default is broken. */
function kindOf(value: unknown): string {
  if (value === null || value === undefined) return 'null'
  return Array.isArray(value) ? 'array' : typeof value
}

/** A credential as stored (a JSON text); undefined when absent, unreadable or not JSON. */
function parseCredential(key: string, text: string | null | undefined): unknown {
  if (text === null || text === undefined) return undefined
  try {
    return JSON.parse(text)
  } catch (e) {
    // Never the value: it is a secret. The entry stays in the store for a later look.
    log.failure(`凭据 ${key} 无法解析，按未设置处理`, e)
    return undefined
  }
}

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
    // A host that cannot answer at all stops the start (logged by main.ts); a file it could
    // not parse arrives here as an empty store, its contents kept aside by the host.
    const entries: StoreEntries = await store.entries()
    if (entries.length === 0) {
      // The defaults built at this start: their "clientId" becomes the installation's.
      const defaults = structuredClone(DEFAULT_CONFIG) as Config
      await this.writeDefaults(Object.entries(defaults))
      return defaults
    }
    const doc: Record<string, unknown> = Object.fromEntries(entries)
    // A credential found in the plain file is still read; the secret store wins.
    const secrets = await Promise.all(
      CREDENTIAL_KEYS.map((k) =>
        secret.get(k).catch((e) => {
          log.failure(`读取凭据 ${k} 失败`, e)
          return null
        }),
      ),
    )
    CREDENTIAL_KEYS.forEach((key, i) => {
      const value = parseCredential(key, secrets[i])
      if (value !== undefined) doc[key] = value
    })
    await this.fillDefaults(doc)
    await this.migrate(doc)
    return doc as Config
  }

  /**
   * A key whose default is a value (the clientId, the guest account, the player's state)
   * and that is missing or of the wrong kind takes the default of this start, stored. A file
   * holding only some keys (say a service address written before the first start) thus
   * still gets its clientId. Keys whose default is falsy are absent when unset anyway.
   */
  private async fillDefaults(doc: Record<string, unknown>): Promise<void> {
    const filled: string[] = []
    for (const [key, value] of Object.entries(structuredClone(DEFAULT_CONFIG))) {
      if (!value || kindOf(doc[key]) === kindOf(value)) continue
      doc[key] = value
      filled.push(key)
    }
    if (filled.length === 0) return
    log.warn(`设置缺少或无效，已使用默认值：${filled.join(', ')}`)
    await this.writeDefaults(filled.map((k) => [k, doc[k]])).catch((e) =>
      log.failure(`保存默认设置 ${filled.join(', ')} 失败`, e),
    )
  }

  /**
   * First run writes every default, nulls included, so the file shows the whole layout. The
   * plain keys go in one rewrite of the file: one fsync'ed rewrite per key held a first start
   * up by tens of milliseconds, and a crash half-way would have left a partial layout.
   */
  private async writeDefaults(pairs: [string, unknown][]): Promise<void> {
    const plain = pairs.filter(([k, v]) => !(isCredential(k) && isTruthy(v)))
    const secrets = pairs.filter(([k, v]) => isCredential(k) && isTruthy(v))
    const store = await this.open()
    await Promise.all([
      plain.length > 0 ? store.setMany(plain) : null,
      ...secrets.map(([k, v]) => this.updateConfigByKey(k, v)),
    ])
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
      const value = parseCredential(key, await secret.get(key))
      if (value !== undefined) return value as T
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
