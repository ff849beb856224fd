// Continuous replication of the account's library with a sync server over the CouchDB
// protocol: the product's endpoint (credentials from its gateway) or a server of the
// user's own. Four collections push and pull; the play queue stays here.
import { log } from '../../host'
import type { Config } from '../../models/config'
import type { SelfHostedSync } from '../../models/records'
import { errorText } from '../../utils/errors'
import { libraryDatabase, type ChangeHandle, type CollectionKey, type LibraryDatabase } from '../db'
import { PouchDB } from '../db/pouch'
import { passPulled, PASSES_PULLED } from '../db/pulled-writes'
import { accountSettings, melodyClient, serviceUrl, type MelodyClient } from '../melody'
import { resolveConflicted } from './conflicts'
import { hostFetch, LONG_POLL_MS } from './host-fetch'
import { pulledEcho } from './pulled'
import { pushFilter, remoteDatabaseName, SYNCED_COLLECTIONS } from './remote'

const HERE = 'sync/library-sync.ts'

/** Sync credentials with this value mean: the account has no synchronisation. */
export const NON_AUTH_ID = '0xff9527'
export const MAX_RECONNECTS = 3
export const RECONNECT_STEP_MS = 3000

/**
 * "starting": replication is being set up; "connecting": the server answered, the
 * replicator is connected; "active": documents are moving; "idle": up to date, waiting
 * for changes; "stopped": the replicator ended (its reason in `error`).
 */
export type SyncStatus = 'starting' | 'connecting' | 'active' | 'idle' | 'stopped'

export interface ReplicatorStatus {
  status: SyncStatus
  /** Documents written on this side (pulled) and on the server (pushed) since the start. */
  pulled: number
  pushed: number
  error?: string
}

export type StatusListener = (status: ReplicatorStatus) => void

export interface SyncTarget {
  /** Address of the server, without a database. */
  url: string
  username: string
  password: string
}

interface Running {
  handles: PouchDB.Replication.Sync<Record<string, unknown>>[]
  remotes: PouchDB.Database[]
  /** The collections' change feeds, followed for documents with hidden revisions. */
  feeds: ChangeHandle[]
}

export interface SyncDeps {
  lib: LibraryDatabase
  client: MelodyClient
  config: () => Config
  setTimer: (fn: () => void, ms: number) => unknown
  clearTimer: (t: unknown) => void
}

export class LibrarySync {
  readonly _localDocIdPrefix = 'local'
  readonly _nonAuthId = NON_AUTH_ID
  replicator: Running | null = null
  /** Listeners added by callers; they outlive restarts. */
  readonly statusChangeEvents = new Set<StatusListener>()
  _reconnectCount = 0
  private status: ReplicatorStatus = { status: 'stopped', pulled: 0, pushed: 0 }
  /** Bumped by every start and stop, so a start overtaken by another gives up. */
  private run = 0
  private reconnectTimer: unknown = null
  private readonly deps: SyncDeps

  constructor(deps: Partial<SyncDeps> = {}) {
    this.deps = {
      lib: libraryDatabase,
      client: melodyClient,
      config: () => accountSettings.config,
      setTimer: (fn, ms) => setTimeout(fn, ms),
      clearTimer: (t) => clearTimeout(t as ReturnType<typeof setTimeout>),
      ...deps,
    }
  }

  get current(): ReplicatorStatus {
    return this.status
  }

  addReplicatorStatusListener(listener: StatusListener): () => void {
    this.statusChangeEvents.add(listener)
    return () => this.statusChangeEvents.delete(listener)
  }

  /** Starts (or restarts) replication; resolves once it runs or has given up. */
  async start(): Promise<void> {
    this.stop()
    const run = this.run
    const target = await this.target()
    if (!target || run !== this.run) return
    const accountId = this.deps.lib.accountId
    if (!accountId) return
    this.emit({ status: 'starting', pulled: 0, pushed: 0 })
    let remotes: PouchDB.Database[]
    try {
      remotes = await Promise.all(
        SYNCED_COLLECTIONS.map(async (key) => {
          const remote = new PouchDB(`${target.url}/${remoteDatabaseName(accountId, key)}`, {
            adapter: 'http',
            auth: { username: target.username, password: target.password },
            fetch: hostFetch,
          } as PouchDB.Configuration.RemoteDatabaseConfiguration)
          // Creates the database when missing; a wrong password or no server fails here.
          await remote.info()
          return remote
        }),
      )
    } catch (e) {
      if (run === this.run) this.stopped(e)
      return
    }
    if (run !== this.run) return
    void log.info('启动同步', HERE)
    this.emit({ ...this.status, status: 'connecting' })
    const idle = new Set<CollectionKey>()
    const handles = SYNCED_COLLECTIONS.map((key, i) => this.replicate(key, remotes[i], run, idle))
    const feeds = SYNCED_COLLECTIONS.map((key) => this.resolveOn(key, run))
    this.replicator = { handles, remotes, feeds }
  }

  /** Stops replication and any pending reconnection; no status is reported for it. */
  stop(): void {
    this.run++
    if (this.reconnectTimer !== null) this.deps.clearTimer(this.reconnectTimer)
    this.reconnectTimer = null
    const r = this.replicator
    this.replicator = null
    if (r) end(r)
    if (this.status.status !== 'stopped') this.status = { ...this.status, status: 'stopped' }
  }

  /** `idle`: the collections that are up to date, shared by the four replications. */
  private replicate(
    key: CollectionKey,
    remote: PouchDB.Database,
    run: number,
    idle: Set<CollectionKey>,
  ) {
    const col = this.deps.lib.collection(key)
    const local = col.db
    // The loaded search list answers the pull which ids are not stored here, so a first
    // pull reads nothing to find out (see `hintAbsent`); until it is loaded, they are read.
    void col.search?.load().catch(() => undefined)
    const handle = local.sync(remote, {
      live: true,
      retry: false,
      // Each batch is a few requests through the host, a checkpoint on both sides and a
      // turn of every change feed and shown list; a first pull of a large library spends
      // much of its time on those. 2,000 a batch kept the web process's growth over a
      // first pull of 10,000 songs where 1,000 had it (about 56 MiB).
      batch_size: 2000,
      // Its reads pass over what the pull stored as it came: the server has that.
      push: {
        filter: pushFilter(key, pulledEcho(local)),
        ...(passPulled(local) ? { query_params: PASSES_PULLED } : {}),
      },
      pull: { heartbeat: false, timeout: LONG_POLL_MS },
    } as PouchDB.Replication.SyncOptions)
    const settle = () => {
      if (run !== this.run) return
      const all = idle.size === SYNCED_COLLECTIONS.length
      const next: SyncStatus = all ? 'idle' : 'active'
      if (this.status.status !== next) this.emit({ ...this.status, status: next })
    }
    // Up to date once both directions have caught up. The pair's own "paused" counts a
    // direction that has not started yet as paused: a push with nothing to send made a
    // collection look up to date before its pull had begun.
    const sides = handle as unknown as Record<
      'pull' | 'push',
      PouchDB.Replication.Replication<object>
    >
    const paused = { pull: false, push: false }
    for (const side of ['pull', 'push'] as const) {
      sides[side]
        .on('paused', (err) => {
          if (err) return
          paused[side] = true
          if (paused.pull && paused.push) idle.add(key)
          settle()
        })
        .on('active', () => {
          paused[side] = false
          idle.delete(key)
          settle()
        })
    }
    handle
      .on('change', (info) => {
        if (run !== this.run) return
        // `docs_written` counts from the start of this replication; the batch is `docs`.
        const n = info.change.docs.length
        this.status =
          info.direction === 'pull'
            ? { ...this.status, pulled: this.status.pulled + n }
            : { ...this.status, pushed: this.status.pushed + n }
      })
      .on('denied', (err) => {
        void log.warn(`同步被拒绝：${errorText(err)}`, HERE)
      })
      .on('error', (err) => {
        if (run === this.run) this.stopped(err)
      })
      .on('complete', () => {
        if (run === this.run) this.stopped(null)
      })
    return handle
  }

  /**
   * Documents that arrive with hidden revisions (edits made here and elsewhere at once)
   * are merged, one batch after the other. The collection's feed tells them apart from
   * the rest as it hands each change over, so the pull reads nothing more for them.
   */
  private resolveOn(key: CollectionKey, run: number): ChangeHandle {
    const col = this.deps.lib.collection(key)
    let resolving: Promise<unknown> = Promise.resolve()
    return col.changes.listen((batch) => {
      if (run !== this.run || !batch.some((c) => c.doc.conflicted)) return
      resolving = resolving
        .then(() => resolveConflicted(col.db, batch))
        .then((n) => {
          if (n > 0) void log.info(`合并了${n}条在别处同时修改的记录`, HERE)
        })
        .catch((e) => void log.warn(`合并同时修改的记录失败：${errorText(e)}`, HERE))
    })
  }

  private stopped(err: unknown): void {
    const r = this.replicator
    this.replicator = null
    this.run++
    if (r) end(r)
    this.emit({
      ...this.status,
      status: 'stopped',
      ...(err ? { error: errorText(err) } : {}),
    })
  }

  /** The server and credentials: the user's own server, else the product's gateway. */
  private async target(): Promise<SyncTarget | null> {
    const config = this.deps.config()
    const own = config['sync.selfHosted'] as SelfHostedSync | null | undefined
    if (own?.url) {
      return { url: own.url.replace(/\/+$/, ''), username: own.username, password: own.password }
    }
    // Neither a server of the user's own nor the product's: nothing to sync with.
    if (!this.deps.client.baseUrl) return null
    let cred: { u?: unknown; p?: unknown }
    try {
      cred =
        (await this.deps.client.get<{ u?: unknown; p?: unknown }>('/sys/sync_gateway/auth')) ?? {}
    } catch (e) {
      void log.warn(`同步网关鉴权失败：${errorText(e)}`, HERE)
      return null
    }
    if (typeof cred.u !== 'string' || typeof cred.p !== 'string') {
      void log.warn('同步网关鉴权失败：服务器返回了无法识别的内容', HERE)
      return null
    }
    if (cred.u === NON_AUTH_ID || cred.p === NON_AUTH_ID) return null
    const url = serviceUrl(config, 'melodySync')
    if (!url) {
      void log.warn('同步网关鉴权失败：未配置同步服务地址', HERE)
      return null
    }
    return { url, username: cred.u, password: cred.p }
  }

  private emit(status: ReplicatorStatus): void {
    this.status = status
    void log.info(`同步器状态发生变化:${JSON.stringify(status)}`, HERE)
    this.reconnectOn(status)
    for (const l of [...this.statusChangeEvents]) {
      try {
        l(status)
      } catch (e) {
        void log.warn(`同步状态监听失败：${errorText(e)}`, HERE)
      }
    }
  }

  /** Up to three reconnections, 3 s, 6 s and 9 s after a stop; a connection resets the count. */
  private reconnectOn(status: ReplicatorStatus): void {
    if (status.status === 'connecting') {
      this._reconnectCount = 0
      void log.info('同步器连接成功', HERE)
      return
    }
    if (status.status !== 'stopped' || this._reconnectCount >= MAX_RECONNECTS) return
    this._reconnectCount++
    const delay = RECONNECT_STEP_MS * this._reconnectCount
    void log.info(`${delay}毫秒开始重连同步器...`, HERE)
    const run = this.run
    this.reconnectTimer = this.deps.setTimer(() => {
      this.reconnectTimer = null
      if (run === this.run) void this.start()
    }, delay)
  }
}

function end(r: Running): void {
  for (const h of r.handles) h.cancel()
  for (const f of r.feeds) f.remove()
}

export const librarySync = new LibrarySync()
