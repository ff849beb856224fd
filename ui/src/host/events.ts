// Events pushed by the host (the engine's catalogue, deep links) and events the page
// emits itself.
import { bridge, invokePlugin, type HostEvent, type UnlistenFn } from './bridge'
import type { AudioMetadata, OnTimeUpdate, PlayerResponse, PlayStatus } from './records'

export interface EngineEvents {
  ontimeupdate: OnTimeUpdate
  onmetadata: AudioMetadata
  onstart: 'onstart'
  onended: 'onended'
  onstatuschange: PlayStatus | PlayerResponse
  onbuffer: number
  ondevicechange: 0
  'deep-link://new-url': string[]
}

export type EngineEventName = keyof EngineEvents

export function listen<K extends EngineEventName>(
  event: K,
  cb: (e: HostEvent<EngineEvents[K]>) => void,
): UnlistenFn {
  return bridge().listen(event, cb as (e: HostEvent) => void)
}

/** Listens to an event of the page's own choosing (not part of the engine catalogue). */
export function listenAny<T>(event: string, cb: (e: HostEvent<T>) => void): UnlistenFn {
  return bridge().listen(event, cb as (e: HostEvent) => void)
}

export const events = {
  emit: (event: string, payload?: unknown) =>
    invokePlugin<null>('event', 'emit', { event, payload: payload ?? null }),
  emitTo: (target: string, event: string, payload?: unknown) =>
    invokePlugin<null>('event', 'emit_to', { target, event, payload: payload ?? null }),
}
