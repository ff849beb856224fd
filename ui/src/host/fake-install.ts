import { FakeHost } from './fake'

declare global {
  interface Window {
    __FAKE_HOST__?: FakeHost
    /** Set by a test before the page loads: seeds the fake host's stores and platform. */
    __FAKE_HOST_SEED__?: {
      stores?: Record<string, Record<string, unknown>>
      platform?: string
      /** Commands that reject with their own name. */
      fail?: string[]
    }
  }
}

export function installFakeHost(): FakeHost {
  const seed = window.__FAKE_HOST_SEED__ ?? {}
  const host = new FakeHost({ platform: seed.platform })
  for (const [path, entries] of Object.entries(seed.stores ?? {})) {
    for (const [k, v] of Object.entries(entries)) host.store(path).set(k, v)
  }
  for (const cmd of seed.fail ?? []) {
    host.answer(cmd, () => {
      throw `${cmd} failed`
    })
  }
  window.__ORVALIN__ = host
  window.__FAKE_HOST__ = host
  return host
}
