// An in-memory stand-in for the host: the same wire as the real bridge, so the typed
// wrappers run unchanged on top of it. Tests script command answers, emit events and
// inspect the recorded calls and the stores.
import type { Bridge, HostEvent, UnlistenFn } from './bridge'
import { COMMANDS } from './commands'
import type { FileTags } from './records'
import type { StoreEntries } from './store'

export interface RecordedCall {
  cmd: string
  args: Record<string, unknown>
  /** performance.now() when the call arrived. */
  at: number
}

type Answer = unknown | ((args: Record<string, unknown>) => unknown)

const DIRECTORIES: Record<string, string> = {
  AppData: '/home/user/.local/share/orvalin',
  AppLocalData: '/home/user/.local/share/orvalin',
  AppConfig: '/home/user/.config/orvalin',
  AppCache: '/home/user/.cache/orvalin',
  AppLog: '/home/user/.local/share/orvalin/logs',
  Home: '/home/user',
  Audio: '/home/user/Music',
  Download: '/home/user/Downloads',
}

export interface FakeHostOptions {
  label?: string
  platform?: string
}

export class FakeHost implements Bridge {
  label: string
  platform: string
  readonly calls: RecordedCall[] = []
  readonly stores = new Map<string, Map<string, unknown>>()
  /** Absolute path → contents as base64; folders are implied by their files or listed. */
  readonly files = new Map<string, string>()
  readonly folders = new Set<string>()
  readonly secrets = new Map<string, string>()
  /** What ORVALIN_STANDINS would hold: the stand-ins' base address, or null. */
  standins: string | null = null
  /** Tags `read_tags` answers per path; other files answer as untagged. */
  readonly tags = new Map<string, Partial<FileTags>>()
  private readonly answers = new Map<string, Answer>()
  private readonly listeners = new Map<string, Set<(e: HostEvent) => void>>()

  constructor(opts: FakeHostOptions = {}) {
    this.label = opts.label ?? 'main'
    this.platform = opts.platform ?? 'linux'
  }

  /** Scripts the answer of a command: a value, or a function of the arguments (may throw). */
  answer(cmd: string, answer: Answer): this {
    this.answers.set(cmd, answer)
    return this
  }

  callsOf(cmd: string): RecordedCall[] {
    return this.calls.filter((c) => c.cmd === cmd)
  }

  /** Pushes an event to this page, as the host does. */
  emit(event: string, payload: unknown): void {
    this.__dispatch({ event, payload })
  }

  __dispatch(e: HostEvent): void {
    for (const cb of [...(this.listeners.get(e.event) ?? [])]) cb(e)
  }

  listen(event: string, cb: (e: HostEvent) => void): UnlistenFn {
    let set = this.listeners.get(event)
    if (!set) this.listeners.set(event, (set = new Set()))
    set.add(cb)
    return () => set.delete(cb)
  }

  convertFileSrc(path: string): string {
    return `asset://localhost/${encodeURIComponent(path)}`
  }

  store(path: string): Map<string, unknown> {
    let s = this.stores.get(path)
    if (!s) this.stores.set(path, (s = new Map()))
    return s
  }

  async invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    // Copies, so later changes made by the page do not rewrite history.
    const copy = JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown>
    this.calls.push({ cmd, args: copy, at: now() })
    await Promise.resolve()
    if (this.answers.has(cmd)) {
      const a = this.answers.get(cmd)
      const value = typeof a === 'function' ? await (a as (x: unknown) => unknown)(copy) : a
      return clone(value)
    }
    if ((COMMANDS as readonly string[]).includes(cmd)) return clone(this.defaultCommand(cmd, copy))
    if (cmd.startsWith('plugin:')) return clone(this.plugin(cmd.slice(7), copy))
    throw `Command ${cmd} not found`
  }

  private defaultCommand(cmd: string, args: Record<string, unknown>): unknown {
    switch (cmd) {
      case 'read_tags':
        return (args.paths as string[]).map((path) => this.readTags(path))
      case 'status':
        return { play_status: 'STOP', msg: 'success' }
      case 'dev_list':
        return { device_list: ['default'], cur_device: 'default' }
      case 'ping_by_webdav':
        return false
      case 'list_file_by_webdav':
        return []
      default:
        return null
    }
  }

  private plugin(name: string, a: Record<string, unknown>): unknown {
    const path = a.path as string
    switch (name) {
      case 'app|info':
        return { name: 'Orvalin', version: '1.13.2', identifier: 'app.orvalin' }
      case 'app|service_overrides':
        return this.standins ? { standins: this.standins } : null
      case 'path|resolve_directory': {
        const dir = DIRECTORIES[a.directory as string]
        if (!dir) throw `unknown directory ${String(a.directory)}`
        return dir
      }
      case 'event|emit':
      case 'event|emit_to':
        this.emit(a.event as string, a.payload)
        return null
      case 'store|get':
        return this.store(path).get(a.key as string) ?? null
      case 'store|set': {
        const store = this.store(path)
        if (Array.isArray(a.entries))
          for (const [k, v] of a.entries as StoreEntries) store.set(k, v)
        else store.set(a.key as string, a.value)
        return null
      }
      case 'store|has':
        return this.store(path).has(a.key as string)
      case 'store|delete':
        return this.store(path).delete(a.key as string)
      case 'store|keys':
        return [...this.store(path).keys()]
      case 'store|entries':
        return [...this.store(path).entries()]
      case 'store|clear':
        this.store(path).clear()
        return null
      case 'store|reload':
        return null
      case 'fs|exists':
        return this.files.has(path) || this.isFolder(path)
      case 'fs|stat': {
        if (this.files.has(path)) {
          const size = atob(this.files.get(path)!).length
          return {
            size,
            isFile: true,
            isDirectory: false,
            isSymlink: false,
            mtime: null,
            identity: path,
          }
        }
        if (this.isFolder(path))
          return {
            size: 0,
            isFile: false,
            isDirectory: true,
            isSymlink: false,
            mtime: null,
            identity: path,
          }
        throw `No such file or directory: ${path}`
      }
      case 'fs|size': {
        let total = 0
        for (const [p, data] of this.files)
          if (p === path || p.startsWith(path + '/')) total += atob(data).length
        return total
      }
      case 'fs|read_dir':
        return this.readDir(path)
      case 'fs|read_file':
        return this.readFile(path)
      case 'fs|read_text_file':
        return new TextDecoder().decode(
          Uint8Array.from(atob(this.readFile(path)), (c) => c.charCodeAt(0)),
        )
      case 'fs|write_file':
        this.files.set(path, a.data as string)
        return null
      case 'fs|write_text_file': {
        const bytes = new TextEncoder().encode(a.contents as string)
        this.files.set(path, btoa(String.fromCharCode(...bytes)))
        return null
      }
      case 'fs|mkdir':
        this.folders.add(path)
        return null
      case 'fs|remove':
        for (const p of [...this.files.keys()])
          if (p === path || (a.recursive && p.startsWith(path + '/'))) this.files.delete(p)
        this.folders.delete(path)
        return null
      case 'http|fetch':
        throw `url not allowed on the configured scope: ${String(a.url)}`
      case 'dialog|message':
        return null
      case 'dialog|ask':
        return false
      case 'dialog|open':
        return null
      case 'opener|open_url':
        return null
      case 'os|info':
        return {
          platform: this.platform,
          family: 'unix',
          type: this.platform,
          version: '12',
          arch: 'x86_64',
          locale: 'zh-CN',
          exeExtension: '',
        }
      case 'process|exit':
      case 'process|restart':
        return null
      case 'updater|check':
        return null
      case 'updater|download_and_install':
        return null
      case 'deep-link|get_current':
        return null
      case 'log|log':
      case 'log|log_batch':
      case 'notification|notify':
      case 'mpris|update':
        return null
      case 'window|is_visible':
        return true
      case 'window|show':
      case 'window|hide':
      case 'window|close':
      case 'window|set_focus':
      case 'window|minimize':
      case 'window|toggle_maximize':
      case 'window|start_dragging':
        return null
      case 'menu|popup':
        return null
      case 'secret|get':
        return this.secrets.get(a.key as string) ?? null
      case 'secret|set':
        this.secrets.set(a.key as string, a.value as string)
        return null
      case 'secret|delete':
        this.secrets.delete(a.key as string)
        return null
      default:
        throw `Command plugin:${name} not found`
    }
  }

  private readTags(path: string): FileTags {
    const known = this.tags.get(path)
    return {
      path,
      title: null,
      artists: [],
      album: null,
      album_artist: null,
      track: null,
      year: null,
      duration_ms: null,
      cover: null,
      lyrics: null,
      error: known || this.files.has(path) ? null : 'not a file',
      ...known,
    }
  }

  private isFolder(path: string): boolean {
    if (this.folders.has(path)) return true
    for (const p of this.files.keys()) if (p.startsWith(path + '/')) return true
    return false
  }

  private readFile(path: string): string {
    const data = this.files.get(path)
    if (data === undefined) throw `No such file or directory: ${path}`
    return data
  }

  private readDir(path: string): unknown[] {
    const folder = path.length > 1 ? path.replace(/\/+$/, '') : path
    if (!this.isFolder(folder)) throw `failed to read directory ${path}: No such file or directory`
    const names = new Map<string, boolean>()
    const prefix = path.endsWith('/') ? path : path + '/'
    for (const p of [...this.files.keys(), ...this.folders]) {
      if (!p.startsWith(prefix)) continue
      const rest = p.slice(prefix.length)
      const [head, ...tail] = rest.split('/')
      if (head) names.set(head, tail.length === 0 && this.files.has(p))
    }
    return [...names].map(([name, isFile]) => ({
      name,
      isFile,
      isDirectory: !isFile,
      isSymlink: false,
      size: isFile ? atob(this.files.get(prefix + name)!).length : null,
    }))
  }
}

function now(): number {
  return typeof performance !== 'undefined' ? performance.now() : Date.now()
}

function clone<T>(v: T): T {
  return v === undefined ? (null as T) : (JSON.parse(JSON.stringify(v)) as T)
}
