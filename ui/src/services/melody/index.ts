export {
  MelodyClient,
  melodyClient,
  encodeQuery,
  REQUEST_TIMEOUT_MS,
  NOT_CONFIGURED,
  UNREADABLE,
  RENEWAL_FAILED,
  type CallOptions,
  type MelodySettings,
} from './client'
export {
  SERVICE_KEYS,
  STANDIN_PATHS,
  serviceUrl,
  loadServiceOverrides,
  setStandinsOverride,
  type ServiceName,
} from './services'
export { accountSettings } from './settings'
