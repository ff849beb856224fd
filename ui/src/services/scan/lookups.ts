// The lookup services every new scan run uses. Until the real clients are installed, each
// answers like a service that cannot be reached, so songs keep their file-name title.
import type { AudioInfoService, MetadataService, ScrapeClient } from '../metadata/types'

export interface LookupServices {
  audioInfo: AudioInfoService
  metadata: MetadataService
  scrapeClient: ScrapeClient
}

const UNREACHABLE = 'service unreachable'

export const UNREACHABLE_LOOKUPS: Readonly<LookupServices> = Object.freeze({
  audioInfo: { info: () => Promise.reject('data not found') },
  metadata: {
    fetchAudioMetadata: () => Promise.reject(UNREACHABLE),
    prepareReportArtist: () => Promise.reject(UNREACHABLE),
    prepareReportAlbum: () => Promise.reject(UNREACHABLE),
    prepareReportAudio: () => Promise.reject(UNREACHABLE),
    transformImage: () => Promise.reject(UNREACHABLE),
  },
  scrapeClient: { scraping: () => Promise.reject('not scraping any song') },
})

let current: LookupServices = { ...UNREACHABLE_LOOKUPS }

/** The services a run started now will use. */
export function lookupServices(): LookupServices {
  return current
}

/** Replaces some of the services for runs started from now on. */
export function setLookupServices(services: Partial<LookupServices>): void {
  current = { ...current, ...services }
}

export function resetLookupServices(): void {
  current = { ...UNREACHABLE_LOOKUPS }
}
