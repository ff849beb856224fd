// Logging in and out, the start-up account refresh and the start-up reports, against the
// product server's stand-in.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import { EMPTY_AUDIO, type Config } from '../../src/models/config'
import type { AudioRecord } from '../../src/models/records'
import { ConfigService } from '../../src/services/config'
import { libraryDatabase } from '../../src/services/db'
import { melodyClient, setStandinsOverride } from '../../src/services/melody'
import { installPlayback } from '../../src/services/playback'
import {
  accountService,
  LoginFlow,
  overlayServerSources,
  refreshAccountAtStartup,
  sos,
  whoami,
} from '../../src/services/account'
import { librarySync } from '../../src/services/sync'
import { useConfigStore } from '../../src/stores/config'
import { provideStoresToServices } from '../../src/store-wiring'
import { usePlaylistStore } from '../../src/stores/playlist'
import { standins, withRealHttp, type Standins } from './standins'

const STORE = '/home/user/.local/share/orvalin/.config'
let s: Standins
let host: FakeHost
let seq = 0

beforeAll(async () => {
  s = await standins()
  setStandinsOverride(s.url)
})
afterAll(async () => {
  librarySync.stop()
  setStandinsOverride(null)
  await s.stop()
})
beforeEach(async () => {
  librarySync.stop()
  await libraryDatabase.close()
  await s.reset()
})

const ALIYUN = 'audio.source.remoteSource.aliyunDrive'
const BAIDU = 'audio.source.remoteSource.baiduDrive'
const folder = (id: string) => ({ fileId: id, path: `/${id}`, driveId: 'd1' })

/** A started page (guest unless settings say otherwise) with playback installed. */
async function page(settings: Record<string, unknown> = {}): Promise<Config> {
  host = withRealHttp(new FakeHost())
  setBridge(host)
  for (const [k, v] of Object.entries({ ver: 0, clientId: 'install-1', ...settings }))
    host.store(STORE).set(k, v)
  const doc = await new ConfigService([], STORE).init()
  await libraryDatabase.open(doc.account?.accountId ?? 'guest')
  const pinia = createPinia()
  setActivePinia(pinia)
  useConfigStore().config = doc
  await installPlayback(provideStoresToServices(pinia))
  return doc
}

const logs = () => host.callsOf('plugin:log|log').map((c) => String(c.args.message))

describe('login and logout', () => {
  it('login stores the tokens, the account and its drive settings, and opens its library', async () => {
    await page({
      'audio.source.localSource': '/home/user/Music',
      [`${ALIYUN}.backupDriveId`]: 'old-backup',
    })
    const accountId = `acct${seq++}`
    const { auth } = await s.post<{ auth: Record<string, string> }>('/melody/accounts', {
      accountId,
      username: '小红',
      aliyunDriveAudioSource: {
        aliyunDriveAuth: { access_token: 'ali', refresh_token: 'ali-r', expires_in: 7200 },
        driveId: 'd1',
        backupDriveId: 'b1',
        resourceDriveId: 'r1',
      },
      baiduDriveAudioSource: { selected: [folder('x')] },
    })

    await accountService.login(auth.at, auth.rt, auth.tet, auth.rtet)

    const c = useConfigStore().config
    expect(c.account).toEqual({ accountId, uuid: expect.any(String), username: '小红' })
    expect(c['account.auth']).toEqual({
      token: auth.at,
      refreshToken: auth.rt,
      tokenExpire: auth.tet,
      refreshTokenExpire: auth.rtet,
    })
    expect(c[`${ALIYUN}.driveId`]).toBe('d1')
    expect(c[`${ALIYUN}.backupDriveId`]).toBe('b1')
    // Absent selections become empty lists.
    expect(c[`${ALIYUN}.selected`]).toEqual([])
    expect(c[`${BAIDU}.selected`]).toEqual([folder('x')])
    expect(c[`${BAIDU}.auth`] ?? null).toBeNull()
    expect(libraryDatabase.accountId).toBe(accountId)
    // Tokens live in the secret store only.
    expect(host.secrets.get('account.auth')).toContain(auth.at)
    expect(JSON.stringify([...host.store(STORE)])).not.toContain(auth.at)
  })

  it('a failing user-information call leaves the library where it was', async () => {
    await page()
    const { auth } = await s.post<{ auth: Record<string, string> }>('/melody/accounts', {})
    await s.script('/melody/sys/v2/user_info', { json: { code: 200, data: { uuid: 'no id' } } })
    await expect(accountService.login(auth.at, auth.rt, auth.tet, auth.rtet)).rejects.toBeTruthy()
    expect(libraryDatabase.accountId).toBe('guest')
    expect(useConfigStore().config['account.auth'] ?? null).toBeNull()
    expect(host.secrets.has('account.auth')).toBe(false)
  })

  it('logout returns to the guest library and keeps the local folder, WebDAV and the spare drive ids', async () => {
    const accountId = `acct${seq++}`
    const webdav = {
      name: 'n',
      protocol: 'http',
      addr: 'h',
      port: 80,
      username: 'u',
      password: 'p',
      path: '',
    }
    await page({
      account: { accountId, uuid: 'u', username: '小明' },
      'account.auth': { token: 't', refreshToken: 'r', tokenExpire: 1, refreshTokenExpire: 2 },
      'audio.source.localSource': '/home/user/Music',
      [`${ALIYUN}.auth`]: { access_token: 'a', refresh_token: 'b', expires_in: 1 },
      [`${ALIYUN}.driveId`]: 'd1',
      [`${ALIYUN}.backupDriveId`]: 'b1',
      [`${ALIYUN}.resourceDriveId`]: 'r1',
      [`${ALIYUN}.selected`]: [folder('a')],
      [`${BAIDU}.auth`]: { access_token: 'a', refresh_token: 'b', expires_in: 1, scope: 's' },
      [`${BAIDU}.selected`]: [folder('b')],
      'audio.source.remoteSource.webdavDrive.auth': webdav,
    })
    const playing: AudioRecord = { ...EMPTY_AUDIO, id: `u${accountId}:1`, songName: 'x' }
    usePlaylistStore().playing = playing
    useConfigStore().config['player.playing'] = playing

    await accountService.logout()

    const c = useConfigStore().config
    expect(c['account.auth'] ?? null).toBeNull()
    expect(c.account).toEqual({ accountId: 'guest', username: 'Guest', uuid: 'guest' })
    for (const k of [`${ALIYUN}.auth`, `${ALIYUN}.driveId`, `${ALIYUN}.selected`, `${BAIDU}.auth`])
      expect(c[k] ?? null, k).toBeNull()
    expect(c[`${ALIYUN}.backupDriveId`]).toBe('b1')
    expect(c[`${ALIYUN}.resourceDriveId`]).toBe('r1')
    expect(c['audio.source.localSource']).toBe('/home/user/Music')
    expect(c['audio.source.remoteSource.webdavDrive.auth']).toEqual(webdav)
    expect(c['player.playing'].id).toBe('-1')
    expect(libraryDatabase.accountId).toBe('guest')
    expect(host.secrets.has('account.auth')).toBe(false)
  })

  it('cancelling the account deletes it at the server, then logs out; a refused delete changes nothing', async () => {
    const { account, auth } = await s.post<{
      account: { accountId: string }
      auth: Record<string, string>
    }>('/melody/accounts', { accountId: `acct${seq++}` })
    const loggedIn = {
      account: { accountId: account.accountId, uuid: 'u', username: 'n' },
      'account.auth': {
        token: auth.at,
        refreshToken: auth.rt,
        tokenExpire: 1,
        refreshTokenExpire: 2,
      },
    }
    await page(loggedIn)
    await s.script('/melody/sys/cancel_account', {
      json: { code: 500, msg: '稍后再试', data: null },
    })
    await expect(accountService.cancelAccount()).rejects.toBe('稍后再试')
    expect(useConfigStore().config.account?.accountId).toBe(account.accountId)

    await accountService.cancelAccount()
    expect(useConfigStore().config.account?.accountId).toBe('guest')
    expect(await s.get(`/melody/accounts`)).toEqual([])
    expect(logs()).toContain('开始删除账户')
  })
})

describe('the login link', () => {
  const link = 'orvalin://authorized_melody?at=A&rt=R&tet=1&rtet=2'
  const cases: { name: string; pending: boolean; urls: unknown; accepted: boolean }[] = [
    { name: 'pending login', pending: true, urls: [link], accepted: true },
    { name: 'no login pending', pending: false, urls: [link], accepted: false },
    {
      name: 'another scheme link',
      pending: true,
      urls: ['orvalin://authorized_baidu_drive?access_token=x'],
      accepted: false,
    },
    {
      name: 'a link without tokens',
      pending: true,
      urls: ['orvalin://authorized_melody?at=&rt='],
      accepted: false,
    },
    {
      name: 'only the first link counts',
      pending: true,
      urls: ['https://x', link],
      accepted: false,
    },
  ]
  for (const c of cases) {
    it(c.name, async () => {
      host = new FakeHost()
      setBridge(host)
      const flow = new LoginFlow()
      flow.pending = c.pending
      const logins: string[][] = []
      const accepted = flow.accept(c.urls, async (...t) => void logins.push(t))
      expect(accepted).toBe(c.accepted)
      expect(logins).toEqual(c.accepted ? [['A', 'R', '1', '2']] : [])
      // A handled link ends the wait: the same link again is ignored.
      expect(flow.pending).toBe(c.pending && !c.accepted)
      await Promise.resolve()
      expect(host.callsOf('plugin:window|show').length > 0).toBe(c.accepted)
    })
  }
})

describe('start-up', () => {
  it('a guest start fails with 未登录 and asks nothing', async () => {
    const doc = await page()
    await expect(refreshAccountAtStartup(doc, melodyClient)).rejects.toBe('未登录')
    expect(await s.requests({ path: '/melody/*' })).toEqual([])
  })

  it('the server copy of the drive settings is laid over the loaded ones in memory only', () => {
    const auth = { access_token: 'local', refresh_token: 'l', expires_in: 1 }
    const cases: {
      name: string
      doc: Record<string, unknown>
      info: object
      expect: Record<string, unknown>
    }[] = [
      {
        name: 'a local Aliyun authorisation is kept, the selection always replaced',
        doc: {
          [`${ALIYUN}.auth`]: auth,
          [`${ALIYUN}.driveId`]: 'local-d',
          [`${ALIYUN}.selected`]: [folder('l')],
        },
        info: {
          aliyunDriveAudioSource: {
            aliyunDriveAuth: { access_token: 'srv' },
            driveId: 'srv-d',
            selected: [folder('s')],
          },
        },
        expect: {
          [`${ALIYUN}.auth`]: auth,
          [`${ALIYUN}.driveId`]: 'local-d',
          [`${ALIYUN}.selected`]: [folder('s')],
        },
      },
      {
        name: 'without a local authorisation the server one and its drive ids come in',
        doc: {},
        info: {
          aliyunDriveAudioSource: { aliyunDriveAuth: { access_token: 'srv' }, driveId: 'srv-d' },
        },
        expect: {
          [`${ALIYUN}.auth`]: { access_token: 'srv' },
          [`${ALIYUN}.driveId`]: 'srv-d',
          [`${ALIYUN}.backupDriveId`]: null,
          [`${ALIYUN}.selected`]: null,
        },
      },
      {
        name: 'no Baidu source on the server clears the local one',
        doc: { [`${BAIDU}.auth`]: { access_token: 'b' }, [`${BAIDU}.selected`]: [folder('b')] },
        info: {},
        expect: { [`${BAIDU}.auth`]: null, [`${BAIDU}.selected`]: null },
      },
    ]
    for (const c of cases) {
      const doc = { ...c.doc } as Config
      overlayServerSources(doc, { accountId: '1', uuid: 'u', username: 'n', ...c.info })
      expect(doc, c.name).toMatchObject(c.expect)
    }
  })

  it('whoami reports this installation; an sos notice shows its text and then ends the program', async () => {
    const doc = await page()
    await s.post('/melody/notice', { status: 'Y', info: '本版本已停止服务' })
    host.answer('plugin:dialog|ask', true)
    await whoami(doc, melodyClient)
    await sos(doc, melodyClient)
    const reports = await s.get<{ kind: string; body: Record<string, string> }[]>('/melody/reports')
    expect(reports.map((r) => r.kind)).toEqual(['whoami', 'sos'])
    expect(reports[0].body).toEqual({
      client_id: 'install-1',
      account_id: 'guest',
      client_ver: expect.stringMatching(/^\d+\.\d+\.\d+/),
      os: 'linux',
      os_ver: '12',
      arch: 'x86_64',
    })
    const [ask] = host.callsOf('plugin:dialog|ask')
    expect(ask.args).toMatchObject({
      title: 'Orvalin',
      message: '本版本已停止服务',
      kind: 'warning',
    })
    expect(host.callsOf('plugin:process|exit').map((c) => c.args.code)).toEqual([0])
  })

  it('failed reports are only logged', async () => {
    const doc = await page()
    await s.script('/melody/client/whoami', { status: 502, text: 'bad gateway' })
    await s.script('/melody/sos', { fault: 'close' })
    await whoami(doc, melodyClient)
    await sos(doc, melodyClient)
    expect(logs()).toEqual(
      expect.arrayContaining([
        '无法更新客户端信息:服务器错误：HTTP 502',
        expect.stringMatching(/^sos:网络请求失败：/),
      ]),
    )
    expect(host.callsOf('plugin:process|exit')).toEqual([])
  })
})
