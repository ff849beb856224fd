// The stand-in server of the outside services, started in this process, and a request
// function that speaks the host's HTTP wire over Node's own fetch.
import type { HttpRequest, HttpResponse } from '../../src/host'

interface Standins {
  url: string
  server: { close(cb?: () => void): void; closeAllConnections?: () => void }
}

const SERVER = new URL('../../../tools/standins/server.mjs', import.meta.url).href

export async function startStandins(modules: string[]): Promise<Standins> {
  const { startStandins: start } = (await import(/* @vite-ignore */ SERVER)) as {
    startStandins(o: { modules: string[] }): Promise<Standins>
  }
  return start({ modules })
}

export function stopStandins(s: Standins): Promise<void> {
  s.server.closeAllConnections?.()
  return new Promise((resolve) => s.server.close(() => resolve()))
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any -- answers of the control endpoint vary
export async function control(s: Standins, path: string, body?: unknown): Promise<any> {
  const res = await fetch(`${s.url}/__control${path}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  if (!res.ok) throw new Error(`control ${path}: ${res.status}`)
  return res.json()
}

/** The host's `http.fetch`, answered by Node. */
export async function nodeSend(req: HttpRequest): Promise<HttpResponse> {
  const res = await fetch(req.url, {
    method: req.method ?? 'GET',
    headers: req.headers ?? [],
    body: req.body ?? undefined,
  })
  const body = Buffer.from(await res.arrayBuffer()).toString('base64')
  return {
    status: res.status,
    statusText: res.statusText,
    url: res.url,
    headers: [...res.headers],
    body,
  }
}
