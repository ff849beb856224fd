// A WebDAV server as the page sees it: the host does the WebDAV traffic (two commands), the
// page builds the connection record and turns the host's listing into folder members with
// readable paths relative to the connection's base path.
import { commands, type WebDAVAuth, type WebDAVEntry } from '../../../host'
import type { WebdavDriveAuth } from '../../../models/records'

/** A member of a listed folder. */
export interface WebdavEntry {
  /** Decoded path below the base path: "/Music/a.mp3", folders may end in "/". */
  href: string
  /** The last segment of `href`. */
  name: string
  isdir: boolean
  /** Bytes, for files. */
  content_length?: number
}

/** protocol://addr:port/path, the address every command is given. */
export function connectionUrl(a: Pick<WebdavDriveAuth, 'protocol' | 'addr' | 'port' | 'path'>) {
  const path = (a.path ?? '').replace(/^\/+/, '')
  return `${a.protocol}://${a.addr.trim()}:${String(a.port).trim()}/${path}`
}

/** The record the host's commands take; an empty user name means no authentication. */
export function hostAuth(a: WebdavDriveAuth): WebDAVAuth {
  return a.username
    ? { url: connectionUrl(a), username: a.username, password: a.password ?? '' }
    : { url: connectionUrl(a), username: null, password: null }
}

const trimSlashes = (s: string) => s.replace(/^\/+|\/+$/g, '')

/**
 * An href of a listing as a decoded path below the base path, or null when it cannot be
 * read (a malformed escape). Servers answer absolute paths ("/dav/Music/%E6%AD%8C/") or
 * whole addresses; the first segments that repeat the base path are cut off.
 */
export function adjustHref(href: string, basePath: string): string | null {
  let path = href.trim()
  if (/^https?:\/\//i.test(path)) {
    try {
      path = new URL(path).pathname
    } catch {
      return null
    }
  }
  try {
    path = decodeURIComponent(path)
  } catch {
    return null
  }
  if (!path.startsWith('/')) path = `/${path}`
  const base = trimSlashes(basePath ?? '')
  if (base) {
    let prefix = `/${base}`
    try {
      prefix = decodeURIComponent(prefix)
    } catch {
      // A base path with a literal "%" is compared as it is.
    }
    if (path === prefix || path.startsWith(`${prefix}/`)) path = path.slice(prefix.length) || '/'
  }
  return path
}

/** The last segment of a path, without the slash a folder may end in. */
export function baseName(path: string): string {
  const parts = path.split('/').filter(Boolean)
  return parts[parts.length - 1] ?? ''
}

/** A decoded path as the host is given it: every segment escaped, so "%", "?" and "#" stay names. */
export function escapePath(path: string): string {
  return path.split('/').map(encodeURIComponent).join('/')
}

export interface WebdavDeps {
  /** The stored connection, read for every call. */
  auth(): WebdavDriveAuth | null | undefined
  list?(path: string, auth: WebDAVAuth): Promise<WebDAVEntry[]>
}

export class WebdavDriveApi {
  private readonly list: (path: string, auth: WebDAVAuth) => Promise<WebDAVEntry[]>

  constructor(private readonly deps: WebdavDeps) {
    this.list = deps.list ?? ((path, auth) => commands.listFileByWebdav({ path, auth }))
  }

  /**
   * The members of a folder (the folder itself, which servers list first, is left out).
   * The host answers an empty list when the listing fails; entries whose href cannot be
   * read are skipped.
   */
  async listFile(path: string): Promise<WebdavEntry[]> {
    const auth = this.deps.auth()
    if (!auth) return []
    const raw = await this.list(escapePath(path), hostAuth(auth))
    const self = trimSlashes(path)
    const out: WebdavEntry[] = []
    for (const entry of raw ?? []) {
      const folder = 'Folder' in entry ? entry.Folder : null
      const body = folder ?? ('File' in entry ? entry.File : null)
      if (!body || typeof body.href !== 'string') continue
      const href = adjustHref(body.href, auth.path)
      if (href === null || trimSlashes(href) === self) continue
      out.push({
        href,
        name: baseName(href),
        isdir: folder !== null,
        ...('File' in entry ? { content_length: entry.File.content_length } : {}),
      })
    }
    return out
  }
}

/** Whether the server accepts the connection (the host answers false on any failure). */
export function pingWebdav(auth: WebdavDriveAuth): Promise<boolean> {
  return commands.pingByWebdav(hostAuth(auth))
}
