export { setBridge, type Bridge, type HostEvent, type UnlistenFn } from './bridge'
export * from './records'
export { commands, COMMANDS, type CommandName } from './commands'
export { listen, listenAny, events, type EngineEvents, type EngineEventName } from './events'
export { HostStore, type StoreEntries } from './store'
export { fs, type FileInfo, type DirEntry } from './fs'
export {
  http,
  decodeBase64,
  encodeBase64,
  responseText,
  type HttpRequest,
  type HttpResponse,
} from './http'
export { dialog, type DialogKind } from './dialog'
export {
  app,
  path,
  opener,
  os,
  processHost,
  notification,
  deepLink,
  log,
  logger,
  batchedLogger,
  updater,
  secret,
  type BaseDirectory,
  type OsInfo,
  type UpdateInfo,
  type LogLevel,
  type Logger,
  type BatchedLogger,
} from './system'
export { hostWindow, convertFileSrc } from './window'
export { popupMenu, type MenuEntry, type MenuItem } from './menu'
export {
  mpris,
  MPRIS_REQUEST_EVENT,
  type MprisReport,
  type MprisRequest,
  type MprisTrack,
} from './mpris'
