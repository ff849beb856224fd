// The frame every stand-in module plugs into: one express app on loopback, a recorder
// of the requests it got, and per-path scripts (answers, delays, faults) set through the
// control endpoint. Modules add the routes of one outside service each.
import express from 'express'

/** Where tests script answers and read what the stand-ins received. */
export const CONTROL_PREFIX = '/__control'

function pathMatches(pattern, path) {
  if (pattern.endsWith('*')) return path.startsWith(pattern.slice(0, -1))
  return pattern === path
}

/** JSON and form bodies come parsed, as express's body parsers would give them; else text. */
function parseBody(text, contentType = '') {
  if (contentType.startsWith('application/x-www-form-urlencoded')) {
    return Object.fromEntries(new URLSearchParams(text))
  }
  if (!text) return {}
  try {
    return JSON.parse(text)
  } catch {
    return text
  }
}

export class Frame {
  constructor() {
    /** Every request outside the control endpoint, oldest first. */
    this.requests = []
    /** Scripted answers: {method, path, answer, times}; the oldest matching one wins. */
    this.scripts = []
    this.modules = new Map()
    this.baseUrl = ''
    this.app = express()
    this.app.disable('x-powered-by')
    this.control = express.Router()
    this.control.use(express.json({ limit: '50mb' }))
    this.installControl()
    this.app.use(CONTROL_PREFIX, this.control)
    this.app.use((req, res, next) => this.recordAndScript(req, res, next))
  }

  /** Mounts a module: {name, routes(app, ctx), control?(router, ctx), reset?(), record?}. */
  use(module) {
    const ctx = { frame: this, baseUrl: () => this.baseUrl, log: (...a) => this.log(...a) }
    const router = express.Router()
    module.routes(router, ctx)
    this.app.use(router)
    if (module.control) {
      const control = express.Router()
      module.control(control, ctx)
      this.control.use(`/${module.name}`, control)
    }
    this.modules.set(module.name, module)
    return this
  }

  log(...args) {
    if (process.env.STANDINS_VERBOSE) console.error('[standins]', ...args)
  }

  reset() {
    this.requests = []
    this.scripts = []
    for (const m of this.modules.values()) m.reset?.()
  }

  /** Modules can keep bulky paths (the sync endpoint) out of the recorded bodies. */
  recordsBody(path) {
    for (const m of this.modules.values())
      if (m.unrecordedPrefix && path.startsWith(m.unrecordedPrefix)) return false
    return true
  }

  recordAndScript(req, res, next) {
    const entry = {
      time: Date.now(),
      method: req.method,
      path: req.path,
      query: { ...req.query },
      headers: { ...req.headers },
      body: null,
    }
    this.requests.push(entry)
    if (this.requests.length > 20000) this.requests.splice(0, 10000)
    const keepBody = this.recordsBody(req.path)
    const script = this.takeScript(req.method, req.path)
    if (!keepBody && !script) return next()
    // The body is read here once, kept as text, and handed on parsed when it is JSON.
    const chunks = []
    req.on('data', (c) => chunks.push(c))
    req.on('end', () => {
      const text = Buffer.concat(chunks).toString('utf8')
      req.rawBody = text
      req.body = parseBody(text, req.headers['content-type'])
      entry.body = req.body
      req._body = true // the body parsers leave a read body alone
      if (script) return this.answerScripted(script, req, res, next)
      next()
    })
  }

  takeScript(method, path) {
    const i = this.scripts.findIndex(
      (s) => (!s.method || s.method.toUpperCase() === method) && pathMatches(s.path, path),
    )
    if (i < 0) return null
    const s = this.scripts[i]
    if (s.times > 0 && --s.times === 0) this.scripts.splice(i, 1)
    return s.answer
  }

  /**
   * An answer: {status, json, text, headers, delayMs, fault}. fault "hang" never answers,
   * "close" drops the connection, "pass" lets the module answer (after delayMs).
   */
  answerScripted(answer, req, res, next) {
    const reply = () => {
      if (answer.fault === 'hang') return
      if (answer.fault === 'close') return req.socket.destroy()
      if (answer.fault === 'pass') return next()
      res.status(answer.status ?? 200)
      for (const [k, v] of Object.entries(answer.headers ?? {})) res.setHeader(k, v)
      if (answer.json !== undefined) return res.json(answer.json)
      res.type(answer.contentType ?? 'text/plain').send(answer.text ?? '')
    }
    if (answer.delayMs) setTimeout(reply, answer.delayMs)
    else reply()
  }

  installControl() {
    const c = this.control
    c.get('/health', (req, res) => res.json({ ok: true, modules: [...this.modules.keys()] }))
    c.post('/reset', (req, res) => {
      this.reset()
      res.json({ ok: true })
    })
    // {method?, path, answer, times?}: times 0 answers every matching request.
    c.post('/script', (req, res) => {
      const { method, path, answer, times = 1 } = req.body ?? {}
      if (typeof path !== 'string' || !answer)
        return res.status(400).json({ error: 'path and answer' })
      this.scripts.push({ method, path, answer, times })
      res.json({ ok: true })
    })
    c.delete('/script', (req, res) => {
      this.scripts = []
      res.json({ ok: true })
    })
    c.get('/requests', (req, res) => {
      const { path, method } = req.query
      res.json(
        this.requests.filter(
          (r) => (!path || pathMatches(String(path), r.path)) && (!method || r.method === method),
        ),
      )
    })
    c.delete('/requests', (req, res) => {
      this.requests = []
      res.json({ ok: true })
    })
  }

  listen(port = 0, host = '127.0.0.1') {
    return new Promise((resolve, reject) => {
      const server = this.app.listen(port, host, () => {
        const { port: chosen } = server.address()
        this.baseUrl = `http://${host}:${chosen}`
        resolve({ server, port: chosen, url: this.baseUrl })
      })
      server.on('error', reject)
      // Long polls of the sync endpoint outlive Node's default request time-out.
      server.requestTimeout = 0
      server.keepAliveTimeout = 5000
    })
  }
}
