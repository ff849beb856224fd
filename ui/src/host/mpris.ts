// The desktop's media controls (MPRIS on the session bus): the page reports the player's
// state, the host forwards the bus's control requests as "mpris://request".
import { bridge, invokePlugin, type HostEvent, type UnlistenFn } from './bridge'
import type { PlayStatus } from './records'

export const MPRIS_REQUEST_EVENT = 'mpris://request'

/** The four play modes by name ("SINGLE_LOOP", "LIST_LOOP", "SHUFFLE", "RADIO"). */
type PlayModeName = string

export interface MprisTrack {
  id: string
  title: string
  artist: string
  album: string
  lengthMs: number
  /** A file:// address of the cached cover; others are dropped by the host. */
  artUrl?: string
}

export interface MprisReport {
  status: PlayStatus
  /** null while nothing is loaded (the placeholder record). */
  track: MprisTrack | null
  positionMs: number
  /** 0 to 1; 0 while muted. */
  volume: number
  playMode: PlayModeName
  canGoNext: boolean
  canGoPrevious: boolean
  /** The position jumped with this report (the bus sends "Seeked"). */
  seeked?: boolean
}

export type MprisRequest =
  | { action: 'play' | 'pause' | 'play_pause' | 'stop' | 'next' | 'previous' }
  | { action: 'seek'; positionMs: number }
  | { action: 'volume'; volume: number }
  | { action: 'play_mode'; playMode: PlayModeName }

export const mpris = {
  update: (report: MprisReport) =>
    invokePlugin<null>('mpris', 'update', report as unknown as Record<string, unknown>),
  onRequest: (cb: (req: MprisRequest) => void): UnlistenFn =>
    bridge().listen(MPRIS_REQUEST_EVENT, (e: HostEvent) => cb(e.payload as MprisRequest)),
}
