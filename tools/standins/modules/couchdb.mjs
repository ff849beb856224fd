// A plain CouchDB-protocol server under "/couchdb", standing in for one a user runs
// himself: any database name, one user. Controls: PUT /__control/couchdb/user
// {username, password} (default "orvalin" / "orvalin-secret").
import express from 'express'
import { couchEndpoint } from '../lib/couch.mjs'

export const PREFIX = '/couchdb'
const DEFAULT_USER = { username: 'orvalin', password: 'orvalin-secret' }

export default function couchdb() {
  let user = { ...DEFAULT_USER }
  const endpoint = couchEndpoint(
    (name, password) => name === user.username && password === user.password,
  )
  return {
    name: 'couchdb',
    unrecordedPrefix: PREFIX,
    routes(app) {
      app.use(PREFIX, endpoint.router)
    },
    control(router) {
      router.use(express.json())
      router.put('/user', (req, res) => {
        user = {
          username: String(req.body?.username ?? ''),
          password: String(req.body?.password ?? ''),
        }
        res.json({ ok: true })
      })
      router.get('/docs/:db', async (req, res) => {
        const feed = await endpoint.db(req.params.db).changes({ since: 0, include_docs: true })
        res.json(feed.results.map((r) => r.doc))
      })
    },
    reset() {
      user = { ...DEFAULT_USER }
      endpoint.reset()
    },
  }
}
