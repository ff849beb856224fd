import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { get, set } from 'idb-keyval'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import { resolveCover, setRemoteCoverFetcher } from '../../src/services/cover-cache'
import { checkForUpdate } from '../../src/services/update-check'
import { sourcesToScan } from '../../src/services/library-refresh'
import { DEFAULT_COVER, DEFAULT_COVER_URL } from '../../src/models/constants'
import { buildDefaultConfig, type Config } from '../../src/models/config'

let host: FakeHost
beforeEach(() => {
  host = new FakeHost()
  setBridge(host)
})
afterEach(() => {
  setBridge(null)
  setRemoteCoverFetcher(null)
})

describe('cover cache', () => {
  it('shows a cached local file, drops an entry whose file is gone, and falls back to the default', async () => {
    host.files.set('/data/caches/covers/a.jpg', btoa('jpeg'))
    await set('covers/a.jpg', '/data/caches/covers/a.jpg')
    await set('covers/gone.jpg', '/data/caches/covers/gone.jpg')

    expect(await resolveCover('covers/a.jpg')).toBe(
      `asset://localhost/${encodeURIComponent('/data/caches/covers/a.jpg')}`,
    )
    expect(await resolveCover('covers/gone.jpg')).toBe(DEFAULT_COVER_URL)
    expect(await get('covers/gone.jpg')).toBeUndefined()
    expect(await resolveCover('covers/unknown.jpg')).toBe(DEFAULT_COVER_URL)
    expect(await resolveCover(DEFAULT_COVER)).toBe(DEFAULT_COVER_URL)
  })

  it('stores what the remote lookup downloaded, and shows the default when it fails', async () => {
    setRemoteCoverFetcher(async (key) => {
      if (key === 'covers/bad.jpg') throw 'data not found'
      host.files.set(`/data/caches/${key}`, btoa('png'))
      return `/data/caches/${key}`
    })
    expect(await resolveCover('covers/new.jpg')).toContain(encodeURIComponent('/covers/new.jpg'))
    expect(await get('covers/new.jpg')).toBe('/data/caches/covers/new.jpg')
    expect(await resolveCover('covers/bad.jpg')).toBe(DEFAULT_COVER_URL)
  })
})

describe('update check', () => {
  it.each([
    ['no update', null, true, 0, 0],
    ['user says Yes', { version: '1.2.0', date: null, body: '修复' }, true, 1, 1],
    ['user says No', { version: '1.2.0', date: null, body: '修复' }, false, 1, 0],
  ])('%s', async (_name, update, yes, asks, installs) => {
    host.answer('plugin:updater|check', update).answer('plugin:dialog|ask', yes)
    await checkForUpdate()
    expect(host.callsOf('plugin:dialog|ask')).toHaveLength(asks)
    expect(host.callsOf('plugin:updater|download_and_install')).toHaveLength(installs)
    if (asks) {
      expect(host.callsOf('plugin:dialog|ask')[0].args).toMatchObject({
        title: '新版本',
        kind: 'info',
        message: '新版本1.2.0已经准备好了，是否安装?修复',
      })
    }
    expect(host.callsOf('plugin:log|log')[0].args.message).toBe(`update:${JSON.stringify(update)}`)
  })

  it('only logs a failed check', async () => {
    host.answer('plugin:updater|check', () => {
      throw 'network down'
    })
    await checkForUpdate()
    expect(host.callsOf('plugin:dialog|ask')).toHaveLength(0)
    expect(host.callsOf('plugin:log|log')[0].args).toMatchObject({ level: 'warn' })
  })
})

describe('library refresh', () => {
  const A = 'audio.source.remoteSource.aliyunDrive'
  const B = 'audio.source.remoteSource.baiduDrive'
  const auth = { access_token: 't', refresh_token: 'r', expires_in: 1 }
  const folders = [{ fileId: '1', path: '/' }]

  it.each([
    ['nothing configured', {}, []],
    [
      'a drive needs both tokens and folders',
      { [`${A}.auth`]: auth, [`${B}.selected`]: folders },
      [],
    ],
    [
      'all three, in the fixed order',
      {
        'audio.source.localSource': '/music',
        [`${B}.auth`]: auth,
        [`${B}.selected`]: folders,
        [`${A}.auth`]: auth,
        [`${A}.selected`]: folders,
        'audio.source.remoteSource.webdavDrive.auth': { name: 'nas' },
        'audio.source.remoteSource.webdavDrive.selected': folders,
      },
      ['aliyunDrive', 'baiduDrive', 'local'],
    ],
  ])('%s', (_name, settings, expected) => {
    expect(sourcesToScan({ ...buildDefaultConfig(), ...settings } as Config)).toEqual(expected)
  })
})
