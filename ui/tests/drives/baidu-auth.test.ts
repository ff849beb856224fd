import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { setBridge, type HttpRequest } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import { authorizeUrl, parseDeepLink } from '../../src/services/drives/baidu/auth'
import { BaiduDriveApi } from '../../src/services/drives/baidu/api'
import { decodeBaiduLyric } from '../../src/services/drives/baidu/lyric-fetcher'
import { driveTokenRefresher } from '../../src/services/drives/token-refresher'
import { MelodyClient } from '../../src/services/melody/client'
import { setStandinsOverride } from '../../src/services/melody/services'
import type { BaiduDriveAuth } from '../../src/models/records'
import { control, nodeSend, startStandins, stopStandins } from './standin'

let host: FakeHost
beforeEach(() => {
  host = new FakeHost()
  setBridge(host)
})

describe('the authorisation page and the deep link back', () => {
  it('asks for basic,netdisk with the product server Baidu callback and the account', () => {
    const url = new URL(
      authorizeUrl({
        oauthBase: 'http://127.0.0.1:4000/baidu-drive/',
        redirectUri: 'http://127.0.0.1:4000/melody/baidu',
        clientId: 'abcDEF0123456789abcDEF0123456789',
        accountId: 'guest',
      }),
    )
    expect(url.origin + url.pathname).toBe('http://127.0.0.1:4000/baidu-drive/oauth/2.0/authorize')
    expect(Object.fromEntries(url.searchParams)).toEqual({
      response_type: 'code',
      client_id: 'abcDEF0123456789abcDEF0123456789',
      redirect_uri: 'http://127.0.0.1:4000/melody/baidu',
      scope: 'basic,netdisk',
      device_id: 'app.orvalin',
      display: 'page',
      state: 'guest',
    })
  })

  const full = 'access_token=a%2Bb&refresh_token=r&expires_in=2592000&scope=basic+netdisk'
  const link = (q: string) => `orvalin://authorized_baidu_drive?${q}`

  it('a complete link yields the authorisation, expires_in as a number', () => {
    expect(parseDeepLink(link(full))).toEqual({
      access_token: 'a+b',
      refresh_token: 'r',
      expires_in: 2592000,
      scope: 'basic netdisk',
    })
  })

  it.each([
    ['another prefix', `orvalin://authorized_aliyun_drive?${full}`],
    ['a longer scheme word', `orvalin://authorized_baidu_drivex?${full}`],
    ['no query', 'orvalin://authorized_baidu_drive'],
    ['an empty token', link(full.replace('access_token=a%2Bb', 'access_token='))],
    ['no refresh token', link(full.replace('refresh_token=r&', ''))],
    ['a non-decimal expiry', link(full.replace('2592000', '7e3'))],
  ])('%s is refused', (_, l) => {
    expect(parseDeepLink(l)).toBeNull()
  })
})

describe('lyric decoding', () => {
  const bytes = (...b: number[]) => new Uint8Array(b)
  // "你好" in each encoding; U+20000 exists in GB18030 only (four bytes).
  it.each([
    ['UTF-8', new TextEncoder().encode('[00:01.00]你好'), '[00:01.00]你好'],
    ['GBK', bytes(0xc4, 0xe3, 0xba, 0xc3), '你好'],
    ['GB18030 four-byte', bytes(0x95, 0x32, 0x82, 0x36), '\u{20000}'],
    // "你" and a lead byte cut off at the end of the file.
    ['invalid in all three', bytes(0xc4, 0xe3, 0x81), null],
  ])('%s', (_, input, expected) => {
    expect(decodeBaiduLyric(input)).toBe(expected)
  })
})

describe('an expired access token', () => {
  let standins: Awaited<ReturnType<typeof startStandins>>
  beforeAll(async () => {
    standins = await startStandins(['baidu', 'melody'])
  })
  afterAll(() => stopStandins(standins))

  it('is renewed through the product server once, and both calls go on with the new one', async () => {
    setStandinsOverride(null)
    host.answer('plugin:http|fetch', (req: Record<string, unknown>) =>
      nodeSend(req as unknown as HttpRequest),
    )
    let auth: BaiduDriveAuth = (await control(standins, '/baidu/authorise', {})).auth
    await control(standins, '/baidu/tree', { tree: { 'a.mp3': { bytes: 3 } } })
    const config: Record<string, unknown> = {
      'service.melody.baseUrl': `${standins.url}/melody`,
      'account.auth': null,
    }
    const melody = new MelodyClient({
      config: config as never,
      update: async (k, v) => void (config[k] = v),
    })
    const client = new BaiduDriveApi({
      baseUrl: () => `${standins.url}/baidu-drive`,
      auth: () => auth,
      refreshAccessToken: driveTokenRefresher('baidu', {
        post: (path, options) => melody.post(path, options),
        loggedIn: () => false,
        auth: () => auth,
        store: async (next) => void (auth = next),
      }),
      send: nodeSend,
    })
    const first = auth.access_token
    await control(standins, '/baidu/expire-tokens', {})
    const [list] = await Promise.all([client.listFile('/', 0), client.listFile('/', 0)])
    const fsId = list[0].fs_id
    expect((await client.openFile(fsId)).size).toBe(3)
    expect(auth.access_token).not.toBe(first)
    expect(await control(standins, '/requests?path=/melody/baidu/refresh/token')).toHaveLength(1)
  })
})
