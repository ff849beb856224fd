import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import { ConfigService, type ConfigMigration } from '../../src/services/config'
import { DEFAULT_CONFIG } from '../../src/models/config'

const FILE = '/home/user/.local/share/orvalin/.config'
let host: FakeHost

beforeEach(() => {
  host = new FakeHost()
  setBridge(host)
})
afterEach(() => setBridge(null))

const plainFile = () => Object.fromEntries(host.store(FILE))

describe('ConfigService first run and restart', () => {
  it('writes every default, nulls included, and reads them back with the same clientId', async () => {
    const first = await new ConfigService().init()
    expect(Object.keys(plainFile()).sort()).toEqual(Object.keys(DEFAULT_CONFIG).sort())
    expect(plainFile()['account.auth']).toBeNull()
    expect(plainFile()['audio.source.localSource']).toBeNull()
    expect(first.clientId).toMatch(/^[0-9a-f]{12}7[0-9a-f]{3}[89ab][0-9a-f]{15}$/)
    expect(first).toEqual(DEFAULT_CONFIG)
    expect(first).not.toBe(DEFAULT_CONFIG)

    const again = await new ConfigService().init()
    expect(again).toEqual(first)
    expect(again.clientId).toBe(first.clientId)
  })

  it('stores the defaults with one write, so a crash leaves all of them or none', async () => {
    await new ConfigService().init()
    const writes = host.callsOf('plugin:store|set')
    expect(writes).toHaveLength(1)
    const { entries } = writes[0]!.args as { entries: [string, unknown][] }
    expect(entries.map(([k]) => k)).toEqual(Object.keys(DEFAULT_CONFIG))
  })

  it('keeps a changed value across a restart and treats falsy writes as deletions', async () => {
    const service = new ConfigService()
    await service.init()
    await service.updateConfigByKey('cache.limit', 42)
    for (const [key, falsy] of [
      ['theme', null],
      ['player.playMode', ''],
      ['cache.cacheMode', false],
      ['ver', 0],
    ] as const) {
      await service.updateConfigByKey(key, falsy)
      expect(host.store(FILE).has(key), `${key} = ${String(falsy)}`).toBe(false)
    }
    const restarted = await new ConfigService().init()
    expect(restarted['cache.limit']).toBe(42)
    expect('ver' in restarted).toBe(false)
    // A deleted key that has a default comes back as that default.
    expect(restarted.theme).toBe(DEFAULT_CONFIG.theme)
  })
})

describe('ConfigService migrations', () => {
  const migrations: ConfigMigration[] = [
    // Listed out of order: they must run by ascending ver.
    { ver: 3, modified: [['tmp.two', 'final.key']], remove: ['old.drop'] },
    { ver: 1, add: { 'never.applied': 'x' } },
    { ver: 2, add: { 'tmp.two': 'moved value' } },
  ]

  it('applies only the migrations above the stored ver, in ascending order', async () => {
    host.store(FILE).set('ver', 1)
    host.store(FILE).set('old.drop', 'bye')
    host.store(FILE).set('theme', 'LIGHT')
    const doc = await new ConfigService(migrations).init()

    expect(doc.ver).toBe(3)
    expect(doc['final.key']).toBe('moved value')
    expect('tmp.two' in doc).toBe(false)
    expect('old.drop' in doc).toBe(false)
    expect('never.applied' in doc).toBe(false)
    expect(doc.theme).toBe('LIGHT')
    expect(plainFile()).toMatchObject({ ver: 3, 'final.key': 'moved value', theme: 'LIGHT' })
    for (const gone of ['tmp.two', 'old.drop', 'never.applied'])
      expect(plainFile()).not.toHaveProperty(gone)
  })

  it('does nothing on a document already at the newest ver', async () => {
    host.store(FILE).set('ver', 3)
    const doc = await new ConfigService(migrations).init()
    expect(doc.ver).toBe(3)
    // No migration ran: nothing beyond the defaults' keys.
    expect(Object.keys(doc).filter((k) => !(k in DEFAULT_CONFIG))).toEqual([])
  })
})

describe('ConfigService credentials', () => {
  const auth = { token: 'tkn', refreshToken: 'rtk', tokenExpire: 1, refreshTokenExpire: 2 }

  it('keeps credentials in the secret store only, and reads them back after a restart', async () => {
    const service = new ConfigService()
    await service.init()
    await service.updateConfigByKey('account.auth', auth)
    await service.updateConfigByKey('ai.apiKey', 'sk-123')

    expect(JSON.stringify(plainFile())).not.toContain('tkn')
    expect(JSON.stringify(plainFile())).not.toContain('sk-123')
    const restarted = await new ConfigService().init()
    expect(restarted['account.auth']).toEqual(auth)
    expect(restarted['ai.apiKey']).toBe('sk-123')

    await service.updateConfigByKey('account.auth', null)
    expect(host.secrets.has('account.auth')).toBe(false)
    expect('account.auth' in (await new ConfigService().init())).toBe(false)
  })

  it('reads a credential left in the plain file and moves it on its next write', async () => {
    const left = { ...auth, token: 'old' }
    host.store(FILE).set('ver', 0)
    host.store(FILE).set('audio.source.remoteSource.webdavDrive.auth', left)
    const service = new ConfigService()
    const doc = await service.init()
    expect(doc['audio.source.remoteSource.webdavDrive.auth']).toEqual(left)

    await service.updateConfigByKey('audio.source.remoteSource.webdavDrive.auth', auth)
    expect(host.store(FILE).has('audio.source.remoteSource.webdavDrive.auth')).toBe(false)
    expect(JSON.parse(host.secrets.get('audio.source.remoteSource.webdavDrive.auth')!)).toEqual(
      auth,
    )
  })
})

describe('ConfigService on damaged or partial stored data', () => {
  const logLines = () =>
    host.callsOf('plugin:log|log').map((c) => c.args as { level: string; message: string })

  it('a file holding only some keys gets the missing defaults, stored, and keeps its own values', async () => {
    host.store(FILE).set('service.melody.baseUrl', 'http://127.0.0.1:9/')
    const doc = await new ConfigService().init()
    expect(doc['service.melody.baseUrl']).toBe('http://127.0.0.1:9/')
    expect(doc.clientId).toMatch(/^[0-9a-f]{32}$/)
    expect(doc.account).toEqual(DEFAULT_CONFIG.account)
    expect(plainFile().clientId).toBe(doc.clientId)
    expect((await new ConfigService().init()).clientId).toBe(doc.clientId)
    expect(logLines()).toContainEqual(
      expect.objectContaining({ level: 'warn', message: expect.stringContaining('clientId') }),
    )
  })

  it('a failed write of the missing defaults is logged and the start goes on', async () => {
    host.store(FILE).set('cache.limit', 9)
    host.answer('plugin:store|set', () => {
      throw new Error('disk full')
    })
    const doc = await new ConfigService().init()
    expect(doc.clientId).toMatch(/^[0-9a-f]{32}$/)
    expect(doc['cache.limit']).toBe(9)
    expect(plainFile()).toEqual({ 'cache.limit': 9 })
    expect(logLines()).toContainEqual(
      expect.objectContaining({
        level: 'warn',
        message: expect.stringMatching(/clientId.*disk full/),
      }),
    )
  })

  it('a value of the wrong kind takes its default; a good one stays', async () => {
    host.store(FILE).set('clientId', 'abc')
    host.store(FILE).set('player.volume', 'loud')
    host.store(FILE).set('cache.limit', 9)
    const doc = await new ConfigService().init()
    expect(doc['player.volume']).toEqual(DEFAULT_CONFIG['player.volume'])
    expect(plainFile()['player.volume']).toEqual(DEFAULT_CONFIG['player.volume'])
    expect(doc['cache.limit']).toBe(9)
    expect(doc.clientId).toBe('abc')
  })

  it.each([
    ['a credential that is not JSON', () => host.secrets.set('account.auth', '{"token": "tk')],
    [
      'a secret store that fails',
      () =>
        host.answer('plugin:secret|get', () => {
          throw new Error('Secret Service 不可用')
        }),
    ],
  ])(
    '%s: the start goes on without it, logged, and the stored value is left alone',
    async (_n, damage) => {
      host.store(FILE).set('clientId', 'abc')
      damage()
      const doc = await new ConfigService().init()
      expect(doc.clientId).toBe('abc')
      expect('account.auth' in doc).toBe(false)
      const warned = logLines().filter((l) => l.level === 'warn')
      expect(warned.some((l) => l.message.includes('account.auth'))).toBe(true)
      // The secret never reaches the log.
      expect(JSON.stringify(warned)).not.toContain('"tk')
      if (host.secrets.has('account.auth'))
        expect(host.secrets.get('account.auth')).toBe('{"token": "tk')
    },
  )

  it('a store the host cannot answer for stops the start and writes nothing over it', async () => {
    host.store(FILE).set('clientId', 'abc')
    host.answer('plugin:store|entries', () => {
      throw new Error('permission denied')
    })
    await expect(new ConfigService().init()).rejects.toThrow('permission denied')
    expect(plainFile()).toEqual({ clientId: 'abc' })
  })
})
