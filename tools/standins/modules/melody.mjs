// The product's server: the API under "/melody" with its code/msg/data envelope, the
// phone login page that ends in the "orvalin://authorized_melody" deep link, object
// storage, and the library sync endpoint (CouchDB protocol, one database set per account).
import { randomBytes, randomUUID } from 'node:crypto'
import express from 'express'
import { couchEndpoint } from '../lib/couch.mjs'

export const API = '/melody'
export const SYNC = '/orvalin'
/** Sync credentials with this value in `u` or `p` mean: this account does not sync. */
export const NO_SYNC = '0xff9527'

const HOUR = 3600 * 1000
const token = (tag) => `${tag}-${randomBytes(16).toString('hex')}`

/** The part of a remote database name that names the account (lower-case letters and digits). */
export function accountSlug(accountId) {
  const id = String(accountId)
  return /^[a-z0-9]+$/.test(id) ? id : 'x' + Buffer.from(id, 'utf8').toString('hex')
}

function ok(res, data) {
  res.json({ code: 200, msg: 'success', data: data ?? null })
}

function fail(res, code, msg) {
  res.json({ code, msg, data: null })
}

function escapeHtml(s) {
  return String(s).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`)
}

export default function melody() {
  let state
  const reset = () => {
    state = {
      nextId: 10001,
      accounts: new Map(), // accountId → account
      byPhone: new Map(),
      access: new Map(), // token → {accountId, expired}
      refresh: new Map(), // refresh token → accountId
      reports: [], // {kind: "whoami" | "sos", body}
      notice: { status: 'N', info: '' },
      objects: new Map(), // key → {contentType, bytes}
      driveTokens: 0,
      issued: [], // every access and refresh token handed out, for tests that look for leaks
    }
  }
  reset()

  function createAccount(fields = {}) {
    const accountId = String(fields.accountId ?? state.nextId++)
    const phone = String(fields.phone ?? `1380000${accountId.padStart(4, '0').slice(-4)}`)
    const account = {
      accountId,
      uuid: fields.uuid ?? randomUUID(),
      username: fields.username ?? `用户${phone.slice(-4)}`,
      phone,
      aliyunDriveAudioSource: fields.aliyunDriveAudioSource,
      baiduDriveAudioSource: fields.baiduDriveAudioSource,
      webdavSelected: null,
      sync: fields.noSync
        ? { u: NO_SYNC, p: NO_SYNC }
        : { u: `sync-${accountId}`, p: randomBytes(12).toString('hex') },
    }
    state.accounts.set(accountId, account)
    state.byPhone.set(phone, accountId)
    return account
  }

  function issueTokens(accountId) {
    const at = token('at')
    const rt = token('rt')
    state.access.set(at, { accountId, expired: false })
    state.refresh.set(rt, accountId)
    state.issued.push(at, rt)
    const now = Date.now()
    return { at, rt, tet: now + 2 * HOUR, rtet: now + 30 * 24 * HOUR }
  }

  function deepLink(auth) {
    const q = new URLSearchParams({ at: auth.at, rt: auth.rt, tet: auth.tet, rtet: auth.rtet })
    return `orvalin://authorized_melody?${q}`
  }

  /** The account of the bearer token, or an answer of 401 (no login) or 402 (expired). */
  function authed(req, res) {
    const h = req.headers.authorization ?? ''
    const entry = h.startsWith('Bearer ') ? state.access.get(h.slice(7)) : undefined
    const account = entry && state.accounts.get(entry.accountId)
    if (!entry || !account) {
      fail(res, 401, '未登录')
      return null
    }
    if (entry.expired) {
      fail(res, 402, '令牌过期')
      return null
    }
    return account
  }

  const sync = couchEndpoint((user, password, db) => {
    for (const a of state.accounts.values()) {
      if (a.sync.u === NO_SYNC || a.sync.u !== user || a.sync.p !== password) continue
      return db === null || db.startsWith(`orvalin-${accountSlug(a.accountId)}-`)
    }
    return false
  })

  function driveAuth(kind) {
    const n = ++state.driveTokens
    const auth = {
      access_token: `${kind}-at-${n}`,
      refresh_token: `${kind}-rt-${n}`,
      expires_in: 7200,
    }
    return kind === 'baidu' ? { ...auth, scope: 'basic,netdisk' } : auth
  }

  function routes(app, ctx) {
    const api = express.Router()
    api.use(express.json({ limit: '10mb' }))

    api.get('/sys/v2/user_info', (req, res) => {
      const a = authed(req, res)
      if (!a) return
      const data = { accountId: a.accountId, uuid: a.uuid, username: a.username }
      if (a.aliyunDriveAudioSource) data.aliyunDriveAudioSource = a.aliyunDriveAudioSource
      if (a.baiduDriveAudioSource) data.baiduDriveAudioSource = a.baiduDriveAudioSource
      ok(res, data)
    })

    api.post('/sys/refresh/token', (req, res) => {
      const accountId = state.refresh.get(req.body?.refresh_token)
      if (!accountId || !state.accounts.has(accountId)) return fail(res, 401, '刷新令牌无效')
      state.refresh.delete(req.body.refresh_token)
      const t = issueTokens(accountId)
      ok(res, {
        token: t.at,
        refresh_token: t.rt,
        token_expire_time: t.tet,
        refresh_token_expire_time: t.rtet,
      })
    })

    api.get('/sys/sync_gateway/auth', (req, res) => {
      const a = authed(req, res)
      if (a) ok(res, { u: a.sync.u, p: a.sync.p })
    })

    api.delete('/sys/cancel_account', (req, res) => {
      const a = authed(req, res)
      if (!a) return
      state.accounts.delete(a.accountId)
      state.byPhone.delete(a.phone)
      for (const [t, e] of state.access) if (e.accountId === a.accountId) state.access.delete(t)
      for (const [t, id] of state.refresh) if (id === a.accountId) state.refresh.delete(t)
      ok(res, true)
    })

    api.post('/client/whoami', (req, res) => {
      state.reports.push({ kind: 'whoami', body: req.body ?? {} })
      ok(res, true)
    })

    api.post('/sos', (req, res) => {
      state.reports.push({ kind: 'sos', body: req.body ?? {} })
      ok(res, { ...state.notice })
    })

    api.post(['/3rd_drive/v2/update_selected', '/3rd_drive/update_selected'], (req, res) => {
      const a = authed(req, res)
      if (!a) return
      const { typ3, selected } = req.body ?? {}
      if (typ3 === 'ALIYUN_DRIVE')
        a.aliyunDriveAudioSource = { ...a.aliyunDriveAudioSource, selected }
      else if (typ3 === 'BAIDU_DRIVE')
        a.baiduDriveAudioSource = { ...a.baiduDriveAudioSource, selected }
      else if (typ3 === 'WEBDAV_DRIVE') a.webdavSelected = selected
      else return fail(res, 400, `未知的来源：${typ3}`)
      ok(res, true)
    })

    for (const kind of ['aliyun', 'baidu']) {
      // A drive module that keeps its own tokens renews them; the answer of a refused
      // renewal carries `error`, as the product's server answers it.
      const renew = (refreshToken) => {
        const drive = ctx.frame.modules.get(kind)
        if (!drive?.renew) return driveAuth(kind)
        return drive.renew(refreshToken) ?? { error: 'invalid_grant' }
      }
      api.post(`/${kind}/user/refresh/token`, (req, res) => {
        if (!authed(req, res)) return
        if (!req.body?.refresh_token) return fail(res, 400, '缺少refresh_token')
        ok(res, renew(req.body.refresh_token))
      })
      api.post(`/${kind}/refresh/token`, (req, res) => {
        if (!req.body?.refresh_token) return fail(res, 400, '缺少refresh_token')
        ok(res, renew(req.body.refresh_token))
      })
    }

    api.post('/oss/fetch/obj/url', (req, res) => {
      const uri = req.body?.uri
      if (typeof uri !== 'string' || !state.objects.has(uri)) return fail(res, 404, '对象不存在')
      ok(res, `${ctx.baseUrl()}/oss/obj/${encodeURIComponent(uri)}`)
    })

    app.use(API, api)

    app.get('/oss/obj/:key', (req, res) => {
      const obj = state.objects.get(req.params.key)
      if (!obj) return res.sendStatus(404)
      res.type(obj.contentType).send(obj.bytes)
    })

    // The phone login page. Submitting it signs the phone's account in (creating it on
    // first use) and sends the browser on to the program's deep link, as the real page does.
    app.get('/auth/phone', (req, res) => {
      const phone = escapeHtml(req.query.phone ?? '')
      res.type('html').send(`<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>Orvalin 登录</title></head>
<body>
<form id="login" method="post" action="/auth/phone">
  <label>手机号 <input name="phone" value="${phone}" required></label>
  <label>验证码 <input name="code" value="000000"></label>
  <button id="submit" type="submit">登录</button>
</form>
</body></html>`)
    })
    app.post('/auth/phone', express.urlencoded({ extended: false }), (req, res) => {
      const phone = String(req.body?.phone ?? '').trim()
      if (!/^\d{6,15}$/.test(phone)) return res.status(400).type('text').send('手机号无效')
      const accountId = state.byPhone.get(phone) ?? createAccount({ phone }).accountId
      res.redirect(302, deepLink(issueTokens(accountId)))
    })

    app.use(SYNC, sync.router)
  }

  function control(router) {
    router.use(express.json({ limit: '50mb' }))
    // Creates an account with a session: {account, auth: {at, rt, tet, rtet}, deepLink}.
    router.post('/accounts', (req, res) => {
      const account = createAccount(req.body ?? {})
      const auth = issueTokens(account.accountId)
      res.json({ account, auth, deepLink: deepLink(auth) })
    })
    router.get('/accounts', (req, res) => res.json([...state.accounts.values()]))
    router.get('/accounts/:id', (req, res) => {
      const a = state.accounts.get(req.params.id)
      if (!a) return res.sendStatus(404)
      res.json(a)
    })
    router.patch('/accounts/:id', (req, res) => {
      const a = state.accounts.get(req.params.id)
      if (!a) return res.sendStatus(404)
      const { noSync, ...fields } = req.body ?? {}
      Object.assign(a, fields)
      if (noSync !== undefined) {
        a.sync = noSync
          ? { u: NO_SYNC, p: NO_SYNC }
          : { u: `sync-${a.accountId}`, p: randomBytes(12).toString('hex') }
      }
      res.json(a)
    })
    // Every access token (of one account, or of all) answers 402 from now on.
    router.post('/expire', (req, res) => {
      const id = req.body?.accountId
      let n = 0
      for (const e of state.access.values()) {
        if (!id || e.accountId === String(id)) {
          e.expired = true
          n++
        }
      }
      res.json({ expired: n })
    })
    router.post('/notice', (req, res) => {
      state.notice = { status: req.body?.status ?? 'N', info: req.body?.info ?? '' }
      res.json(state.notice)
    })
    router.get('/reports', (req, res) => res.json(state.reports))
    // Every access and refresh token issued since the last reset.
    router.get('/tokens', (req, res) => res.json(state.issued))
    router.put('/objects', (req, res) => {
      const { key, base64, contentType = 'application/octet-stream' } = req.body ?? {}
      if (typeof key !== 'string') return res.status(400).json({ error: 'key' })
      state.objects.set(key, { contentType, bytes: Buffer.from(base64 ?? '', 'base64') })
      res.json({ ok: true })
    })
    // Documents of one account's remote collection ("audios", "favorites", ...), deletions included.
    router.get('/sync/:accountId/:collection', async (req, res) => {
      const name = `orvalin-${accountSlug(req.params.accountId)}-${req.params.collection}`
      // From the change feed, so deletions show too (as documents with `_deleted`).
      const feed = await sync.db(name).changes({ since: 0, include_docs: true })
      res.json(feed.results.map((r) => r.doc))
    })
    router.post('/sync/:accountId/:collection', async (req, res) => {
      const name = `orvalin-${accountSlug(req.params.accountId)}-${req.params.collection}`
      const docs = Array.isArray(req.body) ? req.body : []
      const result = await sync.db(name).bulkDocs(docs)
      res.json(result)
    })
  }

  return {
    name: 'melody',
    unrecordedPrefix: SYNC,
    routes,
    control,
    reset() {
      reset()
      sync.reset()
    },
  }
}
