// The host's key-value store files. Each store is addressed by an absolute path.
import { invokePlugin } from './bridge'

export type StoreEntries = [string, unknown][]

export class HostStore {
  constructor(readonly path: string) {}

  get<T>(key: string): Promise<T | null> {
    return invokePlugin<T | null>('store', 'get', { path: this.path, key })
  }
  set(key: string, value: unknown): Promise<null> {
    return invokePlugin('store', 'set', { path: this.path, key, value })
  }
  /** Several keys with one rewrite of the file: on disk all of them or none. */
  setMany(entries: StoreEntries): Promise<null> {
    return invokePlugin('store', 'set', { path: this.path, entries })
  }
  has(key: string): Promise<boolean> {
    return invokePlugin('store', 'has', { path: this.path, key })
  }
  delete(key: string): Promise<boolean> {
    return invokePlugin('store', 'delete', { path: this.path, key })
  }
  keys(): Promise<string[]> {
    return invokePlugin('store', 'keys', { path: this.path })
  }
  entries(): Promise<StoreEntries> {
    return invokePlugin('store', 'entries', { path: this.path })
  }
  clear(): Promise<null> {
    return invokePlugin('store', 'clear', { path: this.path })
  }
  reload(): Promise<null> {
    return invokePlugin('store', 'reload', { path: this.path })
  }
}
