import { defineStore } from 'pinia'
import type { PlayStatus } from '../host'

/** What the engine reports, plus the volume the user chose. Times are milliseconds. */
export const usePlayerStore = defineStore('playerStore', {
  state: () => ({
    duration: 0,
    currentTime: 0,
    /** Buffered fraction of the stream, 0 to 1. */
    buffer: 0,
    status: 'STOP' as PlayStatus,
    /** 0 to 100. */
    volume: 100,
    isMute: false,
  }),
  actions: {
    ontimeupdate(current: number, total: number) {
      this.currentTime = current
      this.duration = total
    },
    onmetadata(total: number) {
      this.duration = total
    },
    onbuffer(fraction: number) {
      this.buffer = fraction
    },
    reset() {
      this.currentTime = 0
      this.duration = 0
      this.buffer = 0
      this.status = 'STOP'
    },
    seek(ms: number) {
      this.currentTime = ms
    },
    changePlayStatus(status: PlayStatus) {
      this.status = status
    },
    changeVolume(isMute: boolean, volume: number) {
      this.isMute = isMute
      this.volume = volume
    },
  },
})

export type PlayerStore = ReturnType<typeof usePlayerStore>
