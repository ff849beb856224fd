import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import { audioRepository, libraryDatabase } from '../../src/services/db'
import { refreshLibrary, registerScanner } from '../../src/services/library-refresh'
import { LocalScanner } from '../../src/services/scan'
import { resetLookupServices, setLookupServices } from '../../src/services/scan'
import { useConfigStore } from '../../src/stores/config'
import { useSyncStore } from '../../src/stores/sync'
import { provideStoresToServices } from '../../src/store-wiring'
import type { Config } from '../../src/models/config'
import { md5Hex } from '../../src/utils'
import { addFiles, freshAccount, stated } from './fixtures'

describe('the refresh button', () => {
  let host: FakeHost
  let config: Config

  beforeEach(async () => {
    host = new FakeHost()
    setBridge(host)
    const pinia = createPinia()
    setActivePinia(pinia)
    provideStoresToServices(pinia)
    const account = freshAccount()
    config = { account: { accountId: account, username: 'u', uuid: 'u' } } as Config
    useConfigStore().config = config
    await libraryDatabase.open(account)
  })
  afterEach(async () => {
    resetLookupServices()
    await libraryDatabase.close()
    setBridge(null)
  })

  it('scans the local folder of the settings with the lookups installed at that time', async () => {
    addFiles(host, { '/music/A - B.mp3': 9 })
    const seen: string[] = []
    setLookupServices({ audioInfo: { info: async (f) => (seen.push(f), stated(f)) } })
    refreshLibrary({ ...config, 'audio.source.localSource': '/music' })

    const id = `local:${md5Hex('/music/A - B.mp3')}`
    await vi.waitFor(async () => expect(await audioRepository.queryAudioById(id)).toBeTruthy())
    await vi.waitFor(() => expect(useSyncStore().syncStatus).toBe(false))
    expect(seen).toEqual(['A - B'])
  })

  it('does not scan the local disk when no folder is set', async () => {
    addFiles(host, { '/music/a.mp3': 9 })
    refreshLibrary({ ...config, 'audio.source.localSource': null })
    await new Promise((r) => setTimeout(r, 20))
    expect(host.callsOf('plugin:fs|read_dir')).toEqual([])
    expect(host.callsOf('plugin:log|log')).toEqual([])
  })

  // Vitest fails the run on a rejection nobody handled, as the old `void start()` left.
  it('a scanner that cannot start leaves a log line', async () => {
    try {
      registerScanner('local', () => ({ start: () => Promise.reject(new TypeError('盘符不存在')) }))
      refreshLibrary({ ...config, 'audio.source.localSource': '/music' })
      await vi.waitFor(() =>
        expect(host.callsOf('plugin:log|log').map((c) => c.args)).toContainEqual(
          expect.objectContaining({
            level: 'warn',
            message: '刷新媒体库失败：TypeError: 盘符不存在',
          }),
        ),
      )
    } finally {
      registerScanner('local', (c) => new LocalScanner(c['audio.source.localSource']))
    }
  })
})
