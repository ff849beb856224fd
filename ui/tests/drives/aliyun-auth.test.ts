import { beforeEach, describe, expect, it } from 'vitest'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import { authorizeUrl, parseDeepLink } from '../../src/services/drives/aliyun/auth'
import { tokenRefresher } from '../../src/services/drives/aliyun/token'
import { cacheFileName } from '../../src/services/playback/cache-paths'
import type { AliyunDriveAuth } from '../../src/models/records'

let host: FakeHost
beforeEach(() => {
  host = new FakeHost()
  setBridge(host)
})

describe('the authorisation page and the deep link back', () => {
  it('asks for the read scope with the redirect to the product server and the account', () => {
    const url = new URL(
      authorizeUrl({
        oauthBase: 'http://127.0.0.1:4000/',
        melodyBase: 'http://127.0.0.1:4000/melody',
        clientId: '0123456789abcdef0123456789abcdef',
        accountId: 'guest',
      }),
    )
    expect(url.origin + url.pathname).toBe('http://127.0.0.1:4000/o/oauth/authorize')
    expect(Object.fromEntries(url.searchParams)).toEqual({
      client_id: '0123456789abcdef0123456789abcdef',
      redirect_uri: 'http://127.0.0.1:4000/melody/aliyun',
      scope: 'user:base,file:all:read',
      state: 'guest',
    })
  })

  const full =
    'access_token=a%2Bb&refresh_token=r&expires_in=7200&drive_id=d&resource_drive_id=res&backup_drive_id=bak'
  const link = (q: string) => `orvalin://authorized_aliyun_drive?${q}`

  it('a complete link yields the grant, expires_in as a number', () => {
    expect(parseDeepLink(link(full))).toEqual({
      auth: { access_token: 'a+b', refresh_token: 'r', expires_in: 7200 },
      driveId: 'd',
      resourceDriveId: 'res',
      backupDriveId: 'bak',
    })
    // One of the two other drives may be absent from the account.
    expect(
      parseDeepLink(link(full.replace('resource_drive_id=res', 'resource_drive_id='))),
    ).toMatchObject({
      resourceDriveId: null,
      backupDriveId: 'bak',
    })
  })

  it.each([
    ['another prefix', `orvalin://authorized_melody?${full}`],
    ['a longer scheme word', `orvalin://authorized_aliyun_drivex?${full}`],
    ['no query', 'orvalin://authorized_aliyun_drive'],
    ['a missing parameter', link(full.replace('&backup_drive_id=bak', ''))],
    ['an empty token', link(full.replace('access_token=a%2Bb', 'access_token='))],
    ['an empty default drive', link(full.replace('drive_id=d&', 'drive_id=&'))],
    ['expires_in not a number', link(full.replace('7200', '72x'))],
    ['expires_in negative', link(full.replace('7200', '-5'))],
    ['expires_in a fraction', link(full.replace('7200', '1.5'))],
  ])('%s is refused', (_n, l) => {
    expect(parseDeepLink(l)).toBeNull()
  })
})

describe('renewing the access token', () => {
  function refresher(answer: () => Promise<unknown>, loggedIn = false) {
    const posts: [string, unknown][] = []
    const stored: AliyunDriveAuth[] = []
    const refresh = tokenRefresher({
      post: async (path, { params }) => {
        posts.push([path, params])
        return answer()
      },
      loggedIn: () => loggedIn,
      auth: () => ({ access_token: 'old', refresh_token: 'rt-old', expires_in: 1 }),
      store: async (a) => void stored.push(a),
    })
    return { refresh, posts, stored }
  }
  const fresh = { access_token: 'new', refresh_token: 'rt-new', expires_in: 7200 }

  it.each([
    [false, '/aliyun/refresh/token'],
    [true, '/aliyun/user/refresh/token'],
  ])('logged in %s: asks %s and stores the answer whole', async (loggedIn, path) => {
    const r = refresher(async () => fresh, loggedIn)
    await r.refresh()
    expect(r.posts).toEqual([[path, { refresh_token: 'rt-old' }]])
    expect(r.stored).toEqual([fresh])
  })

  it.each([
    ['an answer with error', async () => ({ error: 'invalid_grant' }), '未知异常'],
    ['an answer without a token', async () => ({}), '未知异常'],
    ['a failed request', async () => Promise.reject('网络错误'), '网络错误'],
  ])('%s fails and stores nothing', async (_n, answer, failure) => {
    const r = refresher(answer)
    await expect(r.refresh()).rejects.toBe(failure)
    expect(r.stored).toEqual([])
  })

  it('the error answer is logged, never the tokens', async () => {
    const r = refresher(async () => ({ error: 'invalid_grant' }))
    await r.refresh().catch(() => {})
    const lines = host.callsOf('plugin:log|log').map((c) => c.args.message as string)
    expect(lines).toEqual(['刷新aliyun token:', '发生异常:{"error":"invalid_grant"}'])
    expect(lines.join()).not.toMatch(/rt-old|old/)
  })

  it('calls that meet expiry together share one renewal', async () => {
    let release!: (v: unknown) => void
    const r = refresher(() => new Promise((resolve) => (release = resolve)))
    const both = Promise.all([r.refresh(), r.refresh()])
    release(fresh)
    await both
    expect(r.posts).toHaveLength(1)
    // Once settled, the next expiry asks again.
    const again = r.refresh()
    release(fresh)
    await again
    expect(r.posts).toHaveLength(2)
  })
})

describe('file ids as cache file names', () => {
  it.each([['abc123'], [42], ['5f1e.flac'], ['..x'], ['a b']])('%s is one file name', (id) => {
    expect(cacheFileName(id)).toBe(String(id))
  })
  it.each([
    [''],
    ['.'],
    ['..'],
    ['a/b'],
    ['../etc'],
    ['/abs'],
    ['a\u0000b'],
    ['a\nb'],
    [null],
    [undefined],
    [{}],
    ['x'.repeat(256)],
  ])('%j is refused', (id) => {
    expect(() => cacheFileName(id)).toThrow()
  })
})
