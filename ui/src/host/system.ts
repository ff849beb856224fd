// Small host services: application info, paths, opener, OS, process, notifications,
// deep links and logging.
import { invokePlugin } from './bridge'
import { failureMessage } from '../utils/errors'

export type BaseDirectory =
  'AppData' | 'AppLocalData' | 'AppConfig' | 'AppCache' | 'AppLog' | 'Home' | 'Audio' | 'Download'

export interface OsInfo {
  platform: string
  family: string
  type: string
  version: string
  arch: string
  locale: string | null
  exeExtension: string
}

export const app = {
  info: () => invokePlugin<{ name: string; version: string; identifier: string }>('app', 'info'),
  /** Set by ORVALIN_STANDINS for tests and local try-outs: the stand-ins' base address. */
  serviceOverrides: () => invokePlugin<{ standins: string } | null>('app', 'service_overrides'),
}

export const path = {
  resolveDirectory: (directory: BaseDirectory) =>
    invokePlugin<string>('path', 'resolve_directory', { directory }),
  join: (...parts: string[]) =>
    parts
      .filter((p) => p !== '')
      .join('/')
      .replace(/\/{2,}/g, '/'),
}

export const opener = {
  openUrl: (url: string) => invokePlugin<null>('opener', 'open_url', { url }),
}

export const os = {
  info: () => invokePlugin<OsInfo>('os', 'info'),
}

export const processHost = {
  exit: (code = 0) => invokePlugin<null>('process', 'exit', { code }),
  restart: () => invokePlugin<null>('process', 'restart'),
}

export const notification = {
  notify: (title: string, body: string) =>
    invokePlugin<null>('notification', 'notify', { title, body }),
}

export const deepLink = {
  getCurrent: () => invokePlugin<string[] | null>('deep-link', 'get_current'),
}

export type LogLevel = 'trace' | 'debug' | 'info' | 'warn' | 'error'

export interface LogRecord {
  level: LogLevel
  message: string
  location: string
}

export const log = {
  write: (level: LogLevel, message: string, location = '') =>
    invokePlugin<null>('log', 'log', { level, message, location }),
  /** Many records in one host call, in order. */
  writeMany: (records: LogRecord[]) => invokePlugin<null>('log', 'log_batch', { records }),
  info: (message: string, location = '') => log.write('info', message, location),
  warn: (message: string, location = '') => log.write('warn', message, location),
  error: (message: string, location = '') => log.write('error', message, location),
}

/** A log for one file of the page: lines never reject, and a failure keeps its text. */
export interface Logger {
  info(message: string): void
  warn(message: string): void
  error(message: string): void
  /** Logs "<what>：<why>" (at warn unless told) and returns it for a message shown to the user. */
  failure(what: string, e: unknown, level?: LogLevel): string
}

/** Records a batched logger holds at most before it hands them over. */
const LOG_BATCH = 500

export function logger(location: string): Logger {
  return loggerOver(directWrite(location))
}

/** A logger whose lines go to the host together; `flush` hands over what it holds now. */
export interface BatchedLogger extends Logger {
  flush(): void
}

/**
 * Lines gathered for the rest of the current task and handed over in one host call: for
 * work that logs a line per item of thousands (a library scan), where a call per line
 * costs the page more than the work itself.
 */
export function batchedLogger(location: string): BatchedLogger {
  const { write, flush } = batchedWrite(location)
  return { ...loggerOver(write), flush }
}

function loggerOver(write: (level: LogLevel, message: string) => void): Logger {
  return {
    info: (message) => write('info', message),
    warn: (message) => write('warn', message),
    error: (message) => write('error', message),
    failure(what, e, level = 'warn') {
      const message = failureMessage(what, e)
      write(level, message)
      return message
    },
  }
}

function directWrite(location: string) {
  return (level: LogLevel, message: string) => {
    // The log is the last resort: when the host cannot take the line, the console does.
    const fallback = (why: unknown) => console.error(`[${location}] ${message}`, why)
    try {
      log.write(level, message, location).catch(fallback)
    } catch (why) {
      fallback(why)
    }
  }
}

function batchedWrite(location: string) {
  let pending: LogRecord[] = []
  const flush = () => {
    const records = pending
    pending = []
    if (records.length === 0) return
    const fallback = (why: unknown) =>
      console.error(`[${location}] ${records.map((r) => r.message).join('\n')}`, why)
    try {
      log.writeMany(records).catch(fallback)
    } catch (why) {
      fallback(why)
    }
  }
  const write = (level: LogLevel, message: string) => {
    if (pending.length === 0) setTimeout(flush, 0)
    pending.push({ level, message, location })
    if (pending.length >= LOG_BATCH) flush()
  }
  return { write, flush }
}

export interface UpdateInfo {
  version: string
  date: string | null
  body: string | null
}

export const updater = {
  check: () => invokePlugin<UpdateInfo | null>('updater', 'check'),
  downloadAndInstall: () => invokePlugin<null>('updater', 'download_and_install'),
}

export const secret = {
  get: (key: string) => invokePlugin<string | null>('secret', 'get', { key }),
  set: (key: string, value: string) => invokePlugin<null>('secret', 'set', { key, value }),
  delete: (key: string) => invokePlugin<null>('secret', 'delete', { key }),
}
