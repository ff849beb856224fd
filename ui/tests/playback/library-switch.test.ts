// Opening another library reads the queue again; a failed read keeps the queue and says why.
import { afterEach, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import { bus } from '../../src/bus'
import { libraryDatabase } from '../../src/services/db'
import { installPlayback, usePlaylistController } from '../../src/services/playback'
import { provideStoresToServices } from '../../src/store-wiring'
import { buildDefaultConfig } from '../../src/models/config'
import { freshAccount } from '../scan/fixtures'

afterEach(async () => {
  vi.restoreAllMocks()
  await libraryDatabase.close()
  setBridge(null)
})

it('a queue that cannot be read after a library switch leaves a Warn line, not a lost rejection', async () => {
  const host = new FakeHost()
  setBridge(host)
  const account = freshAccount()
  await libraryDatabase.open(account)
  const pinia = createPinia()
  setActivePinia(pinia)
  const stores = provideStoresToServices(pinia)
  stores.config.config = buildDefaultConfig()
  await installPlayback(stores)
  vi.spyOn(usePlaylistController(), 'reInit').mockRejectedValue(new Error('库已关闭'))

  bus.emit('dbChange', account)
  await vi.waitFor(() =>
    expect(host.callsOf('plugin:log|log').map((c) => c.args)).toContainEqual(
      expect.objectContaining({ level: 'warn', message: '重新读取播放队列失败：库已关闭' }),
    ),
  )
})
