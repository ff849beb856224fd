// The one place that touches `window.__ORVALIN__`. Everything else in the page goes
// through the typed wrappers of this folder, so the bridge can be swapped for a fake.

export interface HostEvent<T = unknown> {
  event: string
  payload: T
}

export type UnlistenFn = () => void

export interface Bridge {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>
  listen(event: string, cb: (e: HostEvent) => void): UnlistenFn
  label: string
  convertFileSrc(path: string): string
}

declare global {
  interface Window {
    __ORVALIN__?: Bridge
  }
}

let override: Bridge | null = null

/** Replaces the bridge (tests, or a page run outside the host). */
export function setBridge(bridge: Bridge | null): void {
  override = bridge
}

export function bridge(): Bridge {
  if (override) return override
  const injected = typeof window !== 'undefined' ? window.__ORVALIN__ : undefined
  if (!injected) throw new Error('host bridge missing')
  return injected
}

export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return bridge().invoke(cmd, args) as Promise<T>
}

/** Plugin commands are named `plugin:<plugin>|<command>`. */
export function invokePlugin<T>(
  plugin: string,
  command: string,
  args?: Record<string, unknown>,
): Promise<T> {
  return invoke<T>(`plugin:${plugin}|${command}`, args)
}
