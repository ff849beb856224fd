// Library replication against the stand-in sync endpoints: what is pushed, what is pulled,
// when nothing starts, and the reconnection schedule.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import type { Config } from '../../src/models/config'
import { ConfigService } from '../../src/services/config'
import { libraryDatabase } from '../../src/services/db'
import { setStandinsOverride } from '../../src/services/melody'
import {
  LibrarySync,
  pushFilter,
  remoteDatabaseName,
  type ReplicatorStatus,
} from '../../src/services/sync'
import { useConfigStore } from '../../src/stores/config'
import { provideStoresToServices } from '../../src/store-wiring'
import { standins, withRealHttp, type Standins } from './standins'

const STORE = '/home/user/.local/share/orvalin/.config'
let s: Standins
let host: FakeHost
let seq = 0
const syncs: LibrarySync[] = []

beforeAll(async () => {
  s = await standins()
  setStandinsOverride(s.url)
})
afterAll(async () => {
  setStandinsOverride(null)
  await s.stop()
})
beforeEach(async () => {
  for (const sync of syncs.splice(0)) sync.stop()
  await libraryDatabase.close()
  await s.reset()
})

type Doc = { _id: string; _deleted?: boolean; [k: string]: unknown }

/** A logged-in page on the stand-in account, its library open. */
async function account(fields: Record<string, unknown> = {}) {
  const accountId = `sync${seq++}x`
  const { auth } = await s.post<{ auth: Record<string, string> }>('/melody/accounts', {
    accountId,
    ...fields,
  })
  host = withRealHttp(new FakeHost())
  setBridge(host)
  host.store(STORE).set('ver', 0)
  const doc = await new ConfigService([], STORE).init()
  doc.account = { accountId, uuid: 'u', username: 'n' }
  doc['account.auth'] = {
    token: auth.at,
    refreshToken: auth.rt,
    tokenExpire: 1,
    refreshTokenExpire: 2,
  }
  const pinia = createPinia()
  setActivePinia(pinia)
  provideStoresToServices(pinia)
  useConfigStore().config = doc
  await libraryDatabase.open(accountId)
  return { accountId, config: doc as Config }
}

function newSync(timers?: { delays: number[]; fire: (() => void)[] }) {
  const sync = new LibrarySync(
    timers
      ? {
          setTimer: (fn, ms) => {
            timers.delays.push(ms)
            timers.fire.push(fn)
            return timers.fire.length
          },
          clearTimer: () => undefined,
        }
      : {},
  )
  syncs.push(sync)
  return sync
}

function until(sync: LibrarySync, status: ReplicatorStatus['status']): Promise<ReplicatorStatus> {
  return new Promise((resolve) => {
    const off = sync.addReplicatorStatusListener((st) => {
      if (st.status === status) {
        off()
        resolve(st)
      }
    })
  })
}

const remote = (accountId: string, coll: string) =>
  s.get<Doc[]>(`/melody/sync/${accountId}/${coll}`)

describe('push filter', () => {
  const cases: [string, Doc, boolean][] = [
    ['an account song', { _id: 'uacct:0a1b' }, true],
    ['a local song', { _id: 'local:9f9f' }, false],
    ['the deletion of a local song', { _id: 'local:9f9f', _deleted: true }, true],
    ['an index definition', { _id: '_design/idx-updateTime' }, false],
  ]
  for (const [name, doc, pushed] of cases) {
    it(name, () => expect(pushFilter('audios')(doc)).toBe(pushed))
  }
  it('"local" ids matter only for songs', () => {
    expect(pushFilter('favorites')({ _id: 'local-list' })).toBe(true)
  })
  it('remote database names are valid CouchDB names', () => {
    expect(remoteDatabaseName('10001', 'audios')).toBe('orvalin-10001-audios')
    expect(remoteDatabaseName('User_7', 'favorites')).toMatch(/^orvalin-x[0-9a-f]+-favorites$/)
  })
})

describe('replication', () => {
  it('pushes account songs and playlists, keeps local songs here, and pushes their deletion', async () => {
    const { accountId } = await account()
    const audios = libraryDatabase.collection('audios').db
    await audios.bulkDocs([
      { _id: `u${accountId}:1`, songName: 'cloud' },
      { _id: 'local:1', songName: 'on disk' },
    ])
    await libraryDatabase.collection('favorites').db.put({ _id: `u${accountId}:f1`, audios: [] })
    await libraryDatabase.collection('playlist').db.put({ _id: `u${accountId}:1`, queued: true })
    const sync = newSync()
    const idle = until(sync, 'idle')
    await sync.start()
    await idle

    await expect
      .poll(async () => (await remote(accountId, 'audios')).map((d) => d._id))
      .toEqual([`u${accountId}:1`])
    expect((await remote(accountId, 'favorites')).map((d) => d._id)).toEqual([`u${accountId}:f1`])
    // The play queue has no remote database at all.
    expect(await s.requests({ path: `/orvalin/orvalin-${accountId}-playlist*` })).toEqual([])

    const local = await audios.get('local:1')
    await audios.remove(local)
    await expect
      .poll(async () => (await remote(accountId, 'audios')).find((d) => d._id === 'local:1'))
      .toMatchObject({ _deleted: true })
  })

  it('pulls what another installation wrote', async () => {
    const { accountId } = await account()
    const sync = newSync()
    const idle = until(sync, 'idle')
    await sync.start()
    await idle
    await s.post(`/melody/sync/${accountId}/artists`, [
      { _id: `u${accountId}:r1`, artistName: '歌手' },
    ])
    await expect
      .poll(() =>
        libraryDatabase
          .collection('artists')
          .db.get(`u${accountId}:r1`)
          .catch(() => null),
      )
      .toMatchObject({ artistName: '歌手' })
  })

  it('does not offer pulled songs back to the server; a later edit of one goes out', async () => {
    const { accountId } = await account()
    const songs = Array.from({ length: 40 }, (_, n) => ({
      _id: `u${accountId}:p${n}`,
      songName: `song ${n}`,
    }))
    await s.post(`/melody/sync/${accountId}/audios`, songs)
    const sync = newSync()
    const idle = until(sync, 'idle')
    await sync.start()
    const { pulled } = await idle
    expect(pulled).toBeGreaterThanOrEqual(40)
    const asked = `/orvalin/orvalin-${accountId}-audios/_revs_diff`
    expect(await s.requests({ path: asked })).toEqual([])

    const audios = libraryDatabase.collection('audios').db
    const first = await audios.get(songs[0]._id)
    await audios.put({ ...first, songName: 'edited here' })
    await expect
      .poll(async () => (await remote(accountId, 'audios')).find((d) => d._id === songs[0]._id))
      .toMatchObject({ songName: 'edited here' })
  })

  it('a song stored here and on the server before they met is merged once pulled', async () => {
    const { accountId } = await account()
    const id = `u${accountId}:both`
    await s.post(`/melody/sync/${accountId}/audios`, [{ _id: id, songName: 'song', playCount: 5 }])
    const audios = libraryDatabase.collection('audios').db
    await audios.put({ _id: id, songName: 'song', playCount: 2 })
    const sync = newSync()
    await sync.start()
    await expect
      .poll(async () => {
        const doc = await audios.get(id, { conflicts: true })
        return [doc._conflicts ?? [], doc.playCount]
      })
      .toEqual([[], 5])
  })

  it('an account without sync (0xff9527) starts no replicator', async () => {
    const { accountId } = await account({ noSync: true })
    const sync = newSync()
    const statuses: string[] = []
    sync.addReplicatorStatusListener((st) => statuses.push(st.status))
    await sync.start()
    expect(sync.replicator).toBeNull()
    expect(statuses).toEqual([])
    expect(await s.requests({ path: `/orvalin/orvalin-${accountId}-*` })).toEqual([])
  })

  it('a failed gateway call is logged and starts nothing', async () => {
    await account()
    await s.script('/melody/sys/sync_gateway/auth', {
      json: { code: 500, msg: '网关故障', data: null },
    })
    const sync = newSync()
    await sync.start()
    expect(sync.replicator).toBeNull()
    const logs = host.callsOf('plugin:log|log').map((c) => String(c.args.message))
    expect(logs).toContain('同步网关鉴权失败：网关故障')
  })

  it('a user-run CouchDB server is used without the product server', async () => {
    const { accountId, config } = await account()
    config['account.auth'] = null
    config['sync.selfHosted'] = {
      url: `${s.url}/couchdb`,
      username: 'orvalin',
      password: 'orvalin-secret',
    }
    await libraryDatabase
      .collection('albums')
      .db.put({ _id: `u${accountId}:a1`, albumName: '专辑' })
    const sync = newSync()
    const idle = until(sync, 'idle')
    await sync.start()
    await idle
    const db = remoteDatabaseName(accountId, 'albums')
    await expect
      .poll(async () => (await s.get<Doc[]>(`/couchdb/docs/${db}`)).map((d) => d._id))
      .toEqual([`u${accountId}:a1`])
    expect(await s.requests({ path: '/melody/*' })).toEqual([])
    // The password travels only as Basic authentication, never in an address or a log line.
    const sent = await s.requests({ path: '/couchdb/*' })
    expect(sent.every((r) => !r.path.includes('orvalin-secret'))).toBe(true)
    const logs = host.callsOf('plugin:log|log').map((c) => String(c.args.message))
    expect(logs.join('\n')).not.toContain('orvalin-secret')
  })
})

describe('reconnection', () => {
  it('waits 3, 6 and 9 s after each stop, then stays stopped; a connection resets the count', async () => {
    await account()
    await s.script('/orvalin/*', { status: 503, json: { error: 'unavailable' } }, { times: 0 })
    const timers = { delays: [] as number[], fire: [] as (() => void)[] }
    const sync = newSync(timers)
    const stopped = () => until(sync, 'stopped')

    let next = stopped()
    await sync.start()
    await next
    for (let i = 0; i < 3; i++) {
      next = stopped()
      timers.fire[i]()
      await next
    }
    expect(timers.delays).toEqual([3000, 6000, 9000])
    const logs = host.callsOf('plugin:log|log').map((c) => String(c.args.message))
    expect(logs.filter((m) => m.endsWith('毫秒开始重连同步器...'))).toEqual([
      '3000毫秒开始重连同步器...',
      '6000毫秒开始重连同步器...',
      '9000毫秒开始重连同步器...',
    ])

    // The server is back: a new start connects, and the next stop counts from 3 s again.
    await fetch(`${s.url}/__control/script`, { method: 'DELETE' })
    const idle = until(sync, 'connecting')
    await sync.start()
    await idle
    expect(sync._reconnectCount).toBe(0)
  })
})
