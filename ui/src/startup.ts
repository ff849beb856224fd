// The page's start-up sequence. Steps whose services arrive with later work are kept in
// their place as no-ops, so the order never changes.
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import Index from './views/Index.vue'
import { configService } from './services/config'
import { libraryDatabase } from './services/db'
import { useConfigStore } from './stores/config'
import { createAppRouter } from './router'
import { commands, log as hostLog, logger } from './host'
import { reportVueErrors } from './error-reporting'
import { loadPlatform } from './platform'
import { scheduleUpdateCheck } from './services/update-check'
import { uiLibrary } from './ui-library'
import { createCacheCleaner, installPlayback } from './services/playback'
import { accountSettings, loadServiceOverrides, melodyClient } from './services/melody'
import { installDesktopControls } from './services/mpris'
import { installMetadataServices } from './services/metadata/install'
import { installDrives } from './services/drives/install'
import { refreshAccountAtStartup, sos, whoami } from './services/account'
import { followPlayingSong, librarySync } from './services/sync'
import { useSyncStore } from './stores/sync'
import { provideStoresToServices } from './store-wiring'

export const LOADING_COMPLETE_DELAY_MS = 1000

const log = logger('startup.ts')

export interface StartupHooks {
  whoami?: () => Promise<unknown>
  sos?: () => Promise<unknown>
  cleanCache?: () => Promise<unknown>
}

const STARTUP_MARKS = ['script', 'settings', 'config', 'database', 'mounted', 'painted']

/** The page's start-up moments as Debug lines beside the host's ("start-up page <mark> at <ms>"). */
function logStartupMoments(): void {
  const records = STARTUP_MARKS.flatMap((name) =>
    performance.getEntriesByName(`orvalin:${name}`).map((m) => ({
      level: 'debug' as const,
      message: `start-up page ${name} at ${Math.round(performance.timeOrigin + m.startTime)}`,
      location: 'startup.ts',
    })),
  )
  hostLog.writeMany(records).catch(() => undefined)
}

export async function startApp(hooks: StartupHooks = {}): Promise<void> {
  // 1. Settings.
  const config = await configService.init()
  performance.mark('orvalin:settings')
  accountSettings.bootstrap(config)
  // The account's library database (step 3) opens from here on, beside the rest of the
  // settings, the user information and the platform: it takes the longest, and needs
  // only the account id.
  libraryDatabase.preloadSearchAfterMs = 3000
  // A new library (the first start) creates before mounting only the stored queue, which
  // the playback controller reads; the other collections are made right after mounting,
  // or at their first use if that comes sooner.
  let mounted = () => {}
  const late = {
    keys: ['audios', 'albums', 'artists', 'favorites'] as const,
    after: new Promise<void>((resolve) => (mounted = resolve)),
  }
  const database = libraryDatabase.openOrRecover(
    config.account?.accountId ?? 'guest',
    (e, next) =>
      next === 'recovery'
        ? log.failure('曲库数据库无法打开，保留原数据库并改用备用数据库', e)
        : log.failure('备用曲库数据库也无法打开，本次不加载曲库', e, 'error'),
    late,
  )
  const platform = loadPlatform()
  await loadServiceOverrides()
  performance.mark('orvalin:config')

  // 2. Start-up user information: a failure is only logged.
  try {
    await refreshAccountAtStartup(config, melodyClient)
  } catch (e) {
    log.failure('获取用户信息失败', e)
  }

  // 3. The library database (announces "dbChange"). Its search lists load once the first
  // views have painted.
  await database
  performance.mark('orvalin:database')

  // 4. The application: stores, then controllers, library sync, components, router.
  await platform
  const app = createApp(Index)
  reportVueErrors(app)
  const pinia = createPinia()
  app.use(pinia)
  const configStore = useConfigStore(pinia)
  configStore.config = config
  const settings = () => configStore.config
  const stores = provideStoresToServices(pinia)
  // PlaylistController, PlayerController, then library sync (not awaited).
  await installPlayback(stores)
  followPlayingSong(stores.playlist)
  installDesktopControls({ player: stores.player, playlist: stores.playlist, config: settings })
  installMetadataServices({ config: settings })
  installDrives({
    config: () => configStore.config,
    updateConfig: (key, value) => configStore.updateConfig(key, value),
    deleteConfigByKeys: (keys) => configStore.deleteConfigByKeys(keys),
  })
  const syncStore = useSyncStore(pinia)
  librarySync.addReplicatorStatusListener((s) => syncStore.replicationChanged(s))
  void librarySync.start()
  app.use(uiLibrary)
  const router = createAppRouter()
  app.use(router)
  app.mount('#app')
  performance.mark('orvalin:mounted')
  mounted()
  // The frame after the one that drew the mounted page.
  requestAnimationFrame(() => requestAnimationFrame(() => performance.mark('orvalin:painted')))

  // 5. Readiness: the host swaps the splash window for the main one.
  setTimeout(() => {
    commands.loadingComplete().catch((e) => log.failure('通知加载完成失败', e))
    logStartupMoments()
  }, LOADING_COMPLETE_DELAY_MS)

  // 6. Side by side, none awaited by the others.
  const cleanCache = hooks.cleanCache ?? (() => createCacheCleaner(settings).cleanCache())
  const whoamiTask = hooks.whoami ?? (() => whoami(config, melodyClient))
  const sosTask = hooks.sos ?? (() => sos(config, melodyClient))
  for (const task of [whoamiTask, sosTask, cleanCache]) {
    if (task) void task().catch((e) => log.failure('启动任务失败', e))
  }
  scheduleUpdateCheck()
}
