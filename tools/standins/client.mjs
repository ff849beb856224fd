// Test helper: starts the stand-ins in a child process (or talks to running ones) and
// wraps the control endpoint.
//
//   const s = await startStandins()            // every module, a free loopback port
//   await s.script('/melody/sos', { json: { code: 500, msg: 'down' } })
//   const calls = await s.requests({ path: '/melody/*' })
//   await s.stop()
import { spawn } from 'node:child_process'
import { createInterface } from 'node:readline'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'

const SERVER = join(dirname(fileURLToPath(import.meta.url)), 'server.mjs')

export class StandinsClient {
  constructor(url, child = null) {
    this.url = url
    this.child = child
  }

  async call(method, path, body) {
    const res = await fetch(`${this.url}/__control${path}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const text = await res.text()
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${text}`)
    return text ? JSON.parse(text) : null
  }

  get = (path) => this.call('GET', path)
  post = (path, body = {}) => this.call('POST', path, body)
  put = (path, body = {}) => this.call('PUT', path, body)
  patch = (path, body = {}) => this.call('PATCH', path, body)

  reset() {
    return this.post('/reset')
  }

  /** The next `times` requests (0: every one) to the path get this answer. */
  script(path, answer, { method, times = 1 } = {}) {
    return this.post('/script', { method, path, answer, times })
  }

  /** Recorded requests; `path` may end in "*" to match a prefix. */
  requests({ path, method } = {}) {
    const q = new URLSearchParams()
    if (path) q.set('path', path)
    if (method) q.set('method', method)
    return this.get(`/requests?${q}`)
  }

  clearRequests() {
    return this.call('DELETE', '/requests')
  }

  async stop() {
    if (!this.child || this.child.exitCode !== null) return
    const exited = new Promise((resolve) => this.child.once('exit', resolve))
    this.child.kill('SIGTERM')
    await exited
  }
}

/** Starts `server.mjs` on a free port; resolves once it listens. */
export function startStandins({ modules, scenario, timeoutMs = 30000 } = {}) {
  const args = [SERVER, '--port', '0']
  if (modules) args.push('--modules', modules.join(','))
  if (scenario) args.push('--scenario', scenario)
  const child = spawn(process.execPath, args, { stdio: ['ignore', 'pipe', 'inherit'] })
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL')
      reject(new Error('stand-ins did not start'))
    }, timeoutMs)
    child.once('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`stand-ins exited with ${code}`))
    })
    createInterface({ input: child.stdout }).once('line', (line) => {
      clearTimeout(timer)
      resolve(new StandinsClient(`http://127.0.0.1:${Number(line)}`, child))
    })
  })
}

/** The stand-ins named by STANDINS_URL when set, else a fresh child process. */
export async function standins(options) {
  const url = process.env.STANDINS_URL
  return url ? new StandinsClient(url.replace(/\/$/, '')) : startStandins(options)
}
