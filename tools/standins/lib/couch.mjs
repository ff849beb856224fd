// A CouchDB-protocol endpoint over in-memory databases (express-pouchdb), behind Basic
// authentication. The product's sync endpoint and the self-hosted server both use it.
import { createRequire } from 'node:module'
import express from 'express'
import PouchDB from 'pouchdb-core'
import MemoryAdapter from 'pouchdb-adapter-memory'
import MapReduce from 'pouchdb-mapreduce'
import Replication from 'pouchdb-replication'

const require = createRequire(import.meta.url)
const expressPouchDB = require('express-pouchdb')

const Memory = PouchDB.plugin(MemoryAdapter).plugin(MapReduce).plugin(Replication)
let instance = 0

/** One set of in-memory databases, private to this endpoint (a reset starts a new one). */
function memoryPouch() {
  return Memory.defaults({ adapter: 'memory', prefix: `standin${++instance}_` })
}

function basicAuth(req) {
  const h = req.headers.authorization ?? ''
  if (!h.startsWith('Basic ')) return null
  const text = Buffer.from(h.slice(6), 'base64').toString('utf8')
  const i = text.indexOf(':')
  return i < 0 ? null : { user: text.slice(0, i), password: text.slice(i + 1) }
}

function unauthorized(res) {
  res.status(401).json({ error: 'unauthorized', reason: 'Name or password is incorrect.' })
}

/**
 * authorize(user, password, dbName | null) → true when the pair may use that database
 * (null: the server root). Returns {router, Pouch, reset()}.
 */
export function couchEndpoint(authorize) {
  let Pouch = memoryPouch()
  let open = new Map()
  const db = (name) => {
    let d = open.get(name)
    if (!d) open.set(name, (d = new Pouch(name)))
    return d
  }
  const router = express.Router()

  router.use((req, res, next) => {
    const cred = basicAuth(req)
    const first = decodeURIComponent(req.path.split('/')[1] ?? '')
    const name = first === '' || first.startsWith('_') ? null : first
    if (!cred || !authorize(cred.user, cred.password, name)) return unauthorized(res)
    next()
  })

  // CouchDB ends a long poll after `timeout` ms with no changes; express-pouchdb holds it
  // open until the next change. Waiting here and then answering as a normal feed gives
  // the client what CouchDB would.
  router.get('/:db/_changes', (req, res, next) => {
    if (req.query.feed !== 'longpoll') return next()
    const since = req.query.since ?? 0
    const timeout = Math.min(Number(req.query.timeout) || 60000, 300000)
    const d = db(req.params.db)
    let done = false
    let feed = null
    const forward = () => {
      if (done) return
      done = true
      clearTimeout(timer)
      feed?.cancel()
      const params = new URLSearchParams(req.url.split('?')[1] ?? '')
      for (const p of ['feed', 'heartbeat', 'timeout']) {
        params.delete(p)
        delete req.query[p]
      }
      req.url = `${req.path}?${params}`
      next()
    }
    const timer = setTimeout(forward, timeout)
    req.on('close', () => {
      done = true
      clearTimeout(timer)
      feed?.cancel()
    })
    feed = d.changes({ live: true, since: since === 'now' ? 'now' : since, limit: 1 })
    feed.on('change', forward)
    feed.on('error', forward)
  })

  const serve = () => expressPouchDB(Pouch, { mode: 'minimumForPouchDB', inMemoryConfig: true })
  let inner = serve()
  router.use((req, res, next) => inner(req, res, next))

  return {
    router,
    db,
    reset() {
      for (const d of open.values()) void d.destroy().catch(() => undefined)
      open = new Map()
      Pouch = memoryPouch()
      inner = serve()
    },
  }
}
