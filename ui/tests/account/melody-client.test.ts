// The product-server client against the stand-in: envelope, bearer token, renewal on 402,
// and the server's answers that must not be trusted.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import type { Config } from '../../src/models/config'
import { ConfigService } from '../../src/services/config'
import {
  MelodyClient,
  NOT_CONFIGURED,
  RENEWAL_FAILED,
  UNREADABLE,
  setStandinsOverride,
} from '../../src/services/melody'
import { useConfigStore } from '../../src/stores/config'
import { provideStoresToServices } from '../../src/store-wiring'
import { standins, withRealHttp, type Standins } from './standins'

const STORE = '/home/user/.local/share/orvalin/.config'
let s: Standins
let host: FakeHost
let session: { account: { accountId: string }; auth: { at: string; rt: string } }

beforeAll(async () => {
  s = await standins()
})
afterAll(() => s.stop())

/** A logged-in page whose settings point at the stand-in. */
async function page(loggedIn = true): Promise<Config> {
  host = withRealHttp(new FakeHost())
  setBridge(host)
  setStandinsOverride(null)
  const doc = await new ConfigService([], STORE).init()
  doc['service.melody.baseUrl'] = `${s.url}/melody`
  session = await s.post('/melody/accounts', { username: '测试' })
  if (loggedIn) {
    doc['account.auth'] = {
      token: session.auth.at,
      refreshToken: session.auth.rt,
      tokenExpire: 1,
      refreshTokenExpire: 2,
    }
  }
  const pinia = createPinia()
  setActivePinia(pinia)
  provideStoresToServices(pinia)
  useConfigStore().config = doc
  return doc
}

const client = (timeoutMs?: number) => new MelodyClient(undefined, timeoutMs)
const logs = () => host.callsOf('plugin:log|log').map((c) => c.args.message as string)
const envelope = (json: unknown) => ({ json })

beforeEach(async () => {
  await s.reset()
})

describe('MelodyClient answers', () => {
  const cases: {
    name: string
    answers: unknown[]
    result?: unknown
    error?: string
    renewals: number
    calls: number
  }[] = [
    {
      name: '200 gives data',
      answers: [envelope({ code: 200, msg: '', data: { n: 1 } })],
      result: { n: 1 },
      renewals: 0,
      calls: 1,
    },
    {
      name: '402, renewed, repeated once',
      answers: [envelope({ code: 402, msg: '令牌过期', data: null }), { fault: 'pass' }],
      result: 'module',
      renewals: 1,
      calls: 2,
    },
    {
      name: '402 twice fails after one renewal',
      answers: [
        envelope({ code: 402, msg: '令牌过期', data: null }),
        envelope({ code: 402, msg: '令牌过期', data: null }),
      ],
      error: '令牌过期',
      renewals: 1,
      calls: 2,
    },
    {
      name: 'a failure code fails with msg',
      answers: [envelope({ code: 500, msg: '服务繁忙', data: null })],
      error: '服务繁忙',
      renewals: 0,
      calls: 1,
    },
    {
      name: 'a body that is not JSON',
      answers: [{ status: 200, text: '<html>gateway</html>' }],
      error: UNREADABLE,
      renewals: 0,
      calls: 1,
    },
    {
      name: 'an envelope without data',
      answers: [envelope({ code: 200, msg: 'ok' })],
      error: UNREADABLE,
      renewals: 0,
      calls: 1,
    },
    {
      name: 'a code that is not a number',
      answers: [envelope({ code: '200', data: {} })],
      error: UNREADABLE,
      renewals: 0,
      calls: 1,
    },
    {
      name: 'an HTTP 500 with a text body',
      answers: [{ status: 500, text: 'Internal Server Error' }],
      error: '服务器错误：HTTP 500',
      renewals: 0,
      calls: 1,
    },
  ]

  for (const c of cases) {
    it(c.name, async () => {
      await page()
      for (const a of c.answers) await s.script('/melody/sys/v2/user_info', a)
      const call = client().get('/sys/v2/user_info')
      if (c.error) await expect(call).rejects.toBe(c.error)
      else {
        const data = await call
        if (c.result === 'module') expect(data).toMatchObject({ username: '测试' })
        else expect(data).toEqual(c.result)
      }
      expect(await s.requests({ path: '/melody/sys/refresh/token' })).toHaveLength(c.renewals)
      expect(await s.requests({ path: '/melody/sys/v2/user_info' })).toHaveLength(c.calls)
    })
  }

  it('a renewal repeats the call with the new token and stores it in the secret store only', async () => {
    await page()
    await s.post('/melody/expire', {})
    await client().get('/sys/v2/user_info')
    const [first, second] = await s.requests({ path: '/melody/sys/v2/user_info' })
    const [renewal] = await s.requests({ path: '/melody/sys/refresh/token' })
    expect(first.headers.authorization).toBe(`Bearer ${session.auth.at}`)
    expect(renewal.body).toEqual({ refresh_token: session.auth.rt })
    const stored = useConfigStore().config['account.auth']!
    expect(second.headers.authorization).toBe(`Bearer ${stored.token}`)
    expect(stored.token).not.toBe(session.auth.at)
    await expect.poll(() => host.secrets.get('account.auth')).toContain(stored.token)
    expect(JSON.stringify([...host.store(STORE)])).not.toContain(stored.token)
    expect(logs()).toEqual(expect.arrayContaining(['令牌过期，开始自动刷新令牌', '刷新令牌成功：']))
    expect(logs().join('\n')).not.toContain(stored.token)
  })

  it('a refused renewal fails the call and logs the server text', async () => {
    await page()
    await s.post('/melody/expire', {})
    await s.script(
      '/melody/sys/refresh/token',
      envelope({ code: 403, msg: '刷新令牌无效', data: null }),
    )
    await expect(client().get('/sys/v2/user_info')).rejects.toBe(RENEWAL_FAILED)
    expect(logs()).toContain('刷新令牌失败：刷新令牌无效')
    expect(await s.requests({ path: '/melody/sys/v2/user_info' })).toHaveLength(1)
  })

  it('calls that meet the expired token together share one renewal', async () => {
    await page()
    await s.post('/melody/expire', {})
    const c = client()
    const results = await Promise.all([1, 2, 3].map(() => c.get('/sys/sync_gateway/auth')))
    expect(results.every((r) => (r as { u: string }).u.startsWith('sync-'))).toBe(true)
    expect(await s.requests({ path: '/melody/sys/refresh/token' })).toHaveLength(1)
  })

  it('a hanging server ends the call at the time-out', async () => {
    await page()
    await s.script('/melody/sos', { fault: 'hang' })
    await expect(client(300).post('/sos', { params: {} })).rejects.toMatch(/^网络请求失败：/)
  })
})

describe('MelodyClient requests', () => {
  it('encodes GET parameters into the query, POST parameters as JSON, and no body without them', async () => {
    await page(false)
    await s.script('/melody/q', envelope({ code: 200, data: 1 }), { times: 0 })
    const c = client()
    await c.get('/q', { params: { 'a b': '1&2=3', 中: '文', n: 5 } })
    await c.post('/q', { params: { uri: 'x/y.png', list: [1] } })
    await c.delete('/q')
    const [get, post, del] = await s.requests({ path: '/melody/q' })
    expect(get.query).toEqual({ 'a b': '1&2=3', 中: '文', n: '5' })
    expect(post.body).toEqual({ uri: 'x/y.png', list: [1] })
    expect(del.method).toBe('DELETE')
    expect(del.headers['content-length'] ?? '0').toBe('0')
    // A guest sends no bearer token.
    expect(get.headers.authorization).toBeUndefined()
    expect(get.headers['content-type']).toBe('application/json')
  })

  it('without a configured server no request is made', async () => {
    await page()
    useConfigStore().config['service.melody.baseUrl'] = null
    await expect(client().get('/sys/v2/user_info')).rejects.toBe(NOT_CONFIGURED)
    expect(host.callsOf('plugin:http|fetch')).toHaveLength(0)
  })

  it('the stand-in override replaces the setting', async () => {
    await page()
    useConfigStore().config['service.melody.baseUrl'] = 'https://melody.invalid/melody'
    setStandinsOverride(s.url)
    try {
      await expect(client().get('/sys/v2/user_info')).resolves.toMatchObject({ username: '测试' })
    } finally {
      setStandinsOverride(null)
    }
  })
})
