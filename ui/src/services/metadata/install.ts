// Puts the real lookup clients in place of the "unreachable" ones, each once its address
// is configured (service.* settings, or the stand-ins): QQ Music (search, automatic match,
// lyrics), the language model (which also needs the "ai.apiKey" key), and the product
// server's catalogue and covers.
import type { Config } from '../../models/config'
import { setRemoteCoverFetcher, objectCoverFetcher } from '../cover-cache'
import { setOnlineLyricFetcher } from '../lyrics/lyric-service'
import { setLookupServices, UNREACHABLE_LOOKUPS, type LookupServices } from '../scan/lookups'
import { DashScopeAudioInfoService } from './audio-info'
import { provideMetadataEditing } from './editor'
import { MetadataEditor } from './metadata-editor'
import { MelodyMetadataService, type MelodyPoster } from './metadata-service'
import { QQMusicClient, type QQMusicUrls } from './qq-music'
import { melodyClient, serviceUrl } from '../melody'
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
export function qqMusicUrls(config: object, base: string): QQMusicUrls {
  return {
    api: base,
    lyric: setting(config, 'service.qqMusic.lyricUrl') ?? base,
    picture: setting(config, 'service.qqMusic.pictureUrl') ?? base,
  }
}

export interface MetadataInstall {
  /** The settings as they are now (read at each use, so a key set later counts). */
  config: () => Config
  /** The product server's client; by default the page's own, when its address is set. */
  melody?: MelodyPoster | null
  fetch?: HostFetch
}

/** The page's product-server client in the shape the metadata service uses. */
const melodyPoster: MelodyPoster = {
  post: (path, params) => melodyClient.post(path, { params }),
}

export function installMetadataServices(opts: MetadataInstall): LookupServices {
  const config = opts.config
  const qqBase = serviceUrl(config(), 'qqMusic')
  const aiBase = serviceUrl(config(), 'ai')
  const melody =
    opts.melody !== undefined
      ? opts.melody
      : serviceUrl(config(), 'melodyApi')
        ? melodyPoster
        : null
  const qq = qqBase
    ? new QQMusicClient({ urls: qqMusicUrls(config(), qqBase), fetch: opts.fetch })
    : null
  const metadata = melody
    ? new MelodyMetadataService(melody, { fetch: opts.fetch })
    : UNREACHABLE_LOOKUPS.metadata
  const services: LookupServices = {
    audioInfo: aiBase
      ? new DashScopeAudioInfoService({
          baseUrl: aiBase,
          apiKey: () => setting(config(), 'ai.apiKey'),
          fetch: opts.fetch,
        })
      : UNREACHABLE_LOOKUPS.audioInfo,
    metadata,
    scrapeClient: qq ?? UNREACHABLE_LOOKUPS.scrapeClient,
  }
  setLookupServices(services)
  provideMetadataEditing({
    ...(qq ? { scrapeClient: qq } : {}),
    ...(melody
      ? {
          metadataEditor: new MetadataEditor({
            metadata,
            accountId: () => config().account?.accountId ?? 'guest',
          }),
        }
      : {}),
  })
  setOnlineLyricFetcher(qq ? (extId) => qq.fetchLyric(extId) : null)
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
