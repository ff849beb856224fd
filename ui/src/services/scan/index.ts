// Library scanning: each scanner run feeds its own one-at-a-time enrichment queue.
export { LocalScanner } from './local-scanner'
export { ScrapeService, type ScrapeServiceOptions, type ScrapeCounters } from './scrape-service'
export { newAudioRecord, splitAudioName, UNKNOWN, type SourceFile } from './audio-record'
export {
  lookupServices,
  setLookupServices,
  resetLookupServices,
  UNREACHABLE_LOOKUPS,
  type LookupServices,
} from './lookups'
