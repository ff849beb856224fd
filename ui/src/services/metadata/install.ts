// Puts the real lookup clients in place of the "unreachable" ones: QQ Music (search,
// automatic match, lyrics), the language model once a key is set, and the product
// server's catalogue and covers once its client is there. Addresses are the service.*
// settings, the production ones when unset.
import type { Config } from '../../models/config'
import { setRemoteCoverFetcher, objectCoverFetcher } from '../cover-cache'
import { setOnlineLyricFetcher } from '../lyrics/lyric-service'
import { setLookupServices, UNREACHABLE_LOOKUPS, type LookupServices } from '../scan/lookups'
import { DashScopeAudioInfoService } from './audio-info'
import { provideMetadataEditing } from './editor'
import { MetadataEditor } from './metadata-editor'
import { MelodyMetadataService, type MelodyPoster } from './metadata-service'
import { DEFAULT_QQ_MUSIC_URLS, QQMusicClient, type QQMusicUrls } from './qq-music'
import type { HostFetch } from './outside-http'

/** A text setting, or null; keys of the same service.* form may be added by hand. */
function setting(config: object, key: string): string | null {
  const v = (config as Record<string, unknown>)[key]
  return typeof v === 'string' && v !== '' ? v : null
}

/**
 * QQ Music answers on three hosts. One configured address (a stand-in) serves all three
 * unless the lyric or picture address is set on its own.
 */
export function qqMusicUrls(config: object): QQMusicUrls {
  const base = setting(config, 'service.qqMusic.baseUrl')
  if (!base) return { ...DEFAULT_QQ_MUSIC_URLS }
  return {
    api: base,
    lyric: setting(config, 'service.qqMusic.lyricUrl') ?? base,
    picture: setting(config, 'service.qqMusic.pictureUrl') ?? base,
  }
}

export interface MetadataInstall {
  /** The settings as they are now (read at each use, so a key set later counts). */
  config: () => Config
  /** The product server's client; without it its lookups stay unreachable. */
  melody?: MelodyPoster | null
  fetch?: HostFetch
}

export function installMetadataServices(opts: MetadataInstall): LookupServices {
  const config = opts.config
  const qq = new QQMusicClient({ urls: qqMusicUrls(config()), fetch: opts.fetch })
  const audioInfo = new DashScopeAudioInfoService({
    baseUrl: setting(config(), 'service.ai.baseUrl'),
    apiKey: () => setting(config(), 'ai.apiKey'),
    fetch: opts.fetch,
  })
  const melody = opts.melody ?? null
  const metadata = melody
    ? new MelodyMetadataService(melody, { fetch: opts.fetch })
    : UNREACHABLE_LOOKUPS.metadata
  const services: LookupServices = { audioInfo, metadata, scrapeClient: qq }
  setLookupServices(services)
  provideMetadataEditing({
    scrapeClient: qq,
    ...(melody
      ? {
          metadataEditor: new MetadataEditor({
            metadata,
            accountId: () => config().account?.accountId ?? 'guest',
          }),
        }
      : {}),
  })
  setOnlineLyricFetcher((extId) => qq.fetchLyric(extId))
  setRemoteCoverFetcher(
    melody
      ? objectCoverFetcher(
          (key) => melody.post<string>('/oss/fetch/obj/url', { uri: key }),
          opts.fetch,
        )
      : null,
  )
  return services
}
