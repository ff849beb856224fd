// Library scanning: each scanner run feeds its own one-at-a-time enrichment queue.
export { LocalScanner } from './local-scanner'
export {
  ScrapeService,
  provideScrapeStores,
  type ScrapeServiceOptions,
  type ScrapeCounters,
  type ScrapeStores,
} from './scrape-service'
export { newAudioRecord, splitAudioName, UNKNOWN, type SourceFile } from './audio-record'
export {
  lookupServices,
  setLookupServices,
  resetLookupServices,
  UNREACHABLE_LOOKUPS,
  type LookupServices,
} from './lookups'
