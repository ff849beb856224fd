// Aliyun Drive, under "/aliyun-drive": the open platform's four file calls (POST, JSON,
// bearer token), its OAuth authorisation page and the time-limited download addresses,
// which serve the files' bytes with Range support; beside them the product server's
// "/melody/aliyun" callback that ends in the "orvalin://authorized_aliyun_drive" deep link.
// The product server's token renewal (modules/melody.mjs) asks this module for new tokens.
//
// Control (under /__control/aliyun):
//   POST /tree      a tree description (lib/aliyun-tree.mjs), or {file} naming one
//   POST /settings  {pageSize, urlTtlMs, throttleBytesPerSec, rateLimit: {every, retryAfterMs,
//                    header}, autoApprove, clientId}
//   POST /faults    {path, drive?, fault: "403" | "404" | "break" | "expire", afterBytes?, times?}
//                   for the next downloads of that file
//   POST /expire-tokens        every access token answers "AccessTokenExpired" from now on
//   POST /expire-urls          every download address handed out so far stops working
//   POST /remove    {drive, path}   deletes a file; POST /trash {drive, path} moves it to the bin
//   GET  /state     tokens, drives, downloads per file, rate-limit breaches
import { randomBytes } from 'node:crypto'
import { resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import express from 'express'
import { DriveTree, loadTree } from '../lib/aliyun-tree.mjs'
import { serveBytes } from '../lib/serve-bytes.mjs'

/** Where the drive's API and web site live on the stand-in server. */
export const PREFIX = '/aliyun-drive'
const OPEN = `${PREFIX}/adrive/v1.0/openFile`
export const DOWNLOAD_PREFIX = `${PREFIX}/download`
const DEEP_LINK = 'orvalin://authorized_aliyun_drive'
const DEFAULT_TREE = fileURLToPath(new URL('../fixtures/aliyun-drive.json', import.meta.url))

function escapeHtml(s) {
  return String(s).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`)
}

export default function aliyun() {
  let state
  const reset = () => {
    state = {
      tree: process.env.STANDINS_ALIYUN_TREE
        ? loadTree(resolve(process.env.STANDINS_ALIYUN_TREE))
        : loadTree(DEFAULT_TREE),
      settings: {
        pageSize: 50,
        urlTtlMs: 15 * 60 * 1000,
        throttleBytesPerSec: 0,
        rateLimit: null,
        autoApprove: false,
        clientId: null,
      },
      access: new Map(), // access token → {expired}
      refresh: new Set(),
      codes: new Map(), // OAuth code → state
      urls: new Map(), // signature → {fileId, expires}
      faults: [], // {fileId, fault, afterBytes, times}
      downloads: new Map(), // file_id → completed or started GETs
      listCalls: 0,
      limitedUntil: 0,
      breaches: 0,
    }
  }
  reset()

  /** A new authorisation, as the platform hands out after a code exchange or a renewal. */
  function issueAuth() {
    const auth = {
      access_token: `ali-at-${randomBytes(12).toString('hex')}`,
      refresh_token: `ali-rt-${randomBytes(12).toString('hex')}`,
      expires_in: 7200,
    }
    state.access.set(auth.access_token, { expired: false })
    state.refresh.add(auth.refresh_token)
    return auth
  }

  /** A renewal with a refresh token: a new authorisation, or null when it is not known. */
  function renew(refreshToken) {
    if (!state.refresh.has(refreshToken)) return null
    state.refresh.delete(refreshToken)
    return issueAuth()
  }

  const platformError = (res, status, code, message, headers = {}) => {
    for (const [k, v] of Object.entries(headers)) res.setHeader(k, v)
    res.status(status).json({ code, message })
  }

  /** The bearer check every open-platform call starts with; false when it answered. */
  function authorised(req, res) {
    const m = /^Bearer (.+)$/.exec(req.get('authorization') ?? '')
    const t = m && state.access.get(m[1])
    if (!t) {
      platformError(res, 401, 'AccessTokenInvalid', 'AccessToken is invalid. ErrValidate')
      return false
    }
    if (t.expired) {
      platformError(res, 401, 'AccessTokenExpired', 'AccessToken is expired')
      return false
    }
    return true
  }

  function routes(app, ctx) {
    const open = express.Router()
    open.use(express.json())

    open.post('/list', (req, res) => {
      if (!authorised(req, res)) return
      state.listCalls++
      const now = Date.now()
      const rl = state.settings.rateLimit
      if (rl) {
        if (now < state.limitedUntil) state.breaches++
        if (now < state.limitedUntil || state.listCalls % rl.every === 0) {
          state.limitedUntil = Math.max(state.limitedUntil, now + rl.retryAfterMs)
          const headers = rl.header === false ? {} : { 'x-retry-after': String(rl.retryAfterMs) }
          return platformError(res, 429, 'TooManyRequests', 'Too Many Requests', headers)
        }
      }
      const { drive_id: driveId, parent_file_id: parent, marker, limit } = req.body ?? {}
      const items = state.tree.list(driveId, parent)
      if (!items) return platformError(res, 404, 'NotFound.ParentFileId', `parent file id ${parent} not found`)
      const size = Math.min(Number(limit) || 50, state.settings.pageSize, 100)
      const start = marker ? Number(Buffer.from(String(marker), 'base64url').toString()) || 0 : 0
      const page = items.slice(start, start + size)
      const next = start + size < items.length ? Buffer.from(String(start + size)).toString('base64url') : ''
      res.json({ items: page.map((e) => state.tree.record(e)), next_marker: next })
    })

    const lookup = (req, res, byPath) => {
      const { drive_id: driveId, file_id: id, file_path: path } = req.body ?? {}
      const e = byPath ? state.tree.byPath(driveId, path) : state.tree.get(driveId, id)
      if (!e) {
        platformError(res, 404, 'NotFound.File', 'The resource file cannot be found. file not exist')
        return null
      }
      return e
    }

    open.post('/get', (req, res) => {
      if (!authorised(req, res)) return
      const e = lookup(req, res, false)
      if (e) res.json(state.tree.record(e))
    })

    open.post('/get_by_path', (req, res) => {
      if (!authorised(req, res)) return
      const e = lookup(req, res, true)
      if (e) res.json(state.tree.record(e))
    })

    open.post('/getDownloadUrl', (req, res) => {
      if (!authorised(req, res)) return
      const e = lookup(req, res, false)
      if (!e) return
      if (e.trashed)
        return platformError(res, 403, 'ForbiddenFileInTheRecycleBin', 'file is in the recycle bin')
      const signature = randomBytes(16).toString('hex')
      const expires = Date.now() + state.settings.urlTtlMs
      state.urls.set(signature, { fileId: e.file_id, expires })
      const url = `${ctx.baseUrl()}${DOWNLOAD_PREFIX}/${e.drive_id}/${e.file_id}?x-oss-expires=${Math.floor(expires / 1000)}&x-oss-signature=${signature}`
      res.json({ url, expiration: new Date(expires).toISOString(), method: 'GET' })
    })

    app.use(OPEN, open)

    // The download addresses: bytes with Range support, an optional throttle, faults.
    app.get(`${DOWNLOAD_PREFIX}/:drive/:id`, (req, res) => {
      const signed = state.urls.get(String(req.query['x-oss-signature'] ?? ''))
      const e = state.tree.get(req.params.drive, req.params.id)
      if (!signed || signed.fileId !== req.params.id || Date.now() > signed.expires || !e) {
        return res.status(403).type('application/xml').send('<Error><Code>AccessDenied</Code><Message>Request has expired.</Message></Error>')
      }
      state.downloads.set(e.file_id, (state.downloads.get(e.file_id) ?? 0) + 1)
      const fault = takeFault(e.file_id)
      if (fault?.fault === '403' || fault?.fault === 'expire') return res.status(403).send('AccessDenied')
      if (fault?.fault === '404') return res.status(404).send('NotFound')
      serveBytes(req, res, state.tree.bytes(e), {
        fault,
        throttleBytesPerSec: state.settings.throttleBytesPerSec,
      })
    })

    // The OAuth page. Allowing sends the browser to the redirect address with a code.
    app.get(`${PREFIX}/o/oauth/authorize`, (req, res) => {
      const q = req.query
      const wanted = state.settings.clientId
      if (!q.client_id || (wanted && q.client_id !== wanted))
        return res.status(400).type('text').send('invalid client_id')
      if (!q.redirect_uri) return res.status(400).type('text').send('invalid redirect_uri')
      if (state.settings.autoApprove) return res.redirect(302, grantRedirect(q))
      res.type('html').send(`<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>阿里云盘授权</title></head>
<body>
<p>Orvalin 请求读取你的阿里云盘文件（${escapeHtml(q.scope ?? '')}）</p>
<form id="allow" method="post" action="${PREFIX}/o/oauth/authorize">
  ${['client_id', 'redirect_uri', 'scope', 'state'].map((k) => `<input type="hidden" name="${k}" value="${escapeHtml(q[k] ?? '')}">`).join('\n  ')}
  <button id="submit" type="submit">允许</button>
</form>
</body></html>`)
    })
    app.post(`${PREFIX}/o/oauth/authorize`, express.urlencoded({ extended: false }), (req, res) => {
      // The recorder may have read the form already and kept it as text.
      const form =
        typeof req.body === 'string' ? Object.fromEntries(new URLSearchParams(req.body)) : req.body
      if (!form?.redirect_uri) return res.status(400).type('text').send('invalid redirect_uri')
      res.redirect(302, grantRedirect(form))
    })

    // The product server's end of the exchange: code in, deep link with the tokens out.
    app.get('/melody/aliyun', (req, res) => {
      const code = String(req.query.code ?? '')
      if (!state.codes.has(code)) return res.status(400).type('text').send('授权码无效')
      state.codes.delete(code)
      const auth = issueAuth()
      const d = state.tree.drives
      const q = new URLSearchParams({
        access_token: auth.access_token,
        refresh_token: auth.refresh_token,
        expires_in: String(auth.expires_in),
        drive_id: d.default ?? '',
        resource_drive_id: d.resource ?? '',
        backup_drive_id: d.backup ?? '',
      })
      res.redirect(302, `${DEEP_LINK}?${q}`)
    })
  }

  function grantRedirect(q) {
    const code = randomBytes(8).toString('hex')
    state.codes.set(code, q.state ?? '')
    const target = new URL(q.redirect_uri)
    target.searchParams.set('code', code)
    if (q.state !== undefined) target.searchParams.set('state', q.state)
    return target.toString()
  }

  function takeFault(fileId) {
    const i = state.faults.findIndex((f) => f.fileId === fileId)
    if (i < 0) return null
    const f = state.faults[i]
    if (--f.times <= 0) state.faults.splice(i, 1)
    return f
  }

  function control(router) {
    router.use(express.json({ limit: '10mb' }))
    router.post('/tree', (req, res) => {
      const body = req.body ?? {}
      state.tree = body.file ? loadTree(resolve(body.file)) : new DriveTree(body, body.baseDir)
      res.json({ drives: state.tree.drives })
    })
    router.post('/settings', (req, res) => {
      Object.assign(state.settings, req.body ?? {})
      res.json(state.settings)
    })
    router.post('/faults', (req, res) => {
      const { drive, path, fault, afterBytes, times = 1 } = req.body ?? {}
      const e = state.tree.byPath(drive ?? state.tree.drives.backup, path)
      if (!e) return res.status(404).json({ error: 'no such file' })
      if (fault === 'expire') {
        // The addresses already handed out for the file stop working; new ones work.
        for (const [sig, u] of state.urls) if (u.fileId === e.file_id) state.urls.delete(sig)
      } else {
        state.faults.push({ fileId: e.file_id, fault, afterBytes, times })
      }
      res.json({ fileId: e.file_id })
    })
    // A session as if the OAuth exchange had run: {auth, drives}.
    router.post('/authorise', (req, res) => res.json({ auth: issueAuth(), drives: state.tree.drives }))
    router.post('/expire-tokens', (req, res) => {
      for (const t of state.access.values()) t.expired = true
      res.json({ expired: state.access.size })
    })
    router.post('/expire-urls', (req, res) => {
      const n = state.urls.size
      state.urls.clear()
      res.json({ expired: n })
    })
    router.post('/remove', (req, res) => {
      const { drive, path } = req.body ?? {}
      res.json({ removed: state.tree.remove(drive ?? state.tree.drives.backup, path) })
    })
    router.post('/trash', (req, res) => {
      const { drive, path } = req.body ?? {}
      const e = state.tree.byPath(drive ?? state.tree.drives.backup, path)
      if (e) e.trashed = true
      res.json({ trashed: Boolean(e) })
    })
    router.get('/state', (req, res) => {
      const files = [...state.tree.byId.values()].map((e) => ({
        drive: e.drive_id,
        path: e.path,
        fileId: e.file_id,
        type: e.type,
        trashed: Boolean(e.trashed),
      }))
      res.json({
        drives: state.tree.drives,
        downloads: Object.fromEntries(state.downloads),
        listCalls: state.listCalls,
        breaches: state.breaches,
        files,
      })
    })
  }

  return { name: 'aliyun', routes, control, reset, issueAuth, renew }
}
