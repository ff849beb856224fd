import { defineStore } from 'pinia'
import { EMPTY_AUDIO } from '../models/config'
import type { AudioRecord } from '../models/records'
import type { PlayMode } from '../models/enums'

export const usePlaylistStore = defineStore('playlistStore', {
  state: () => ({
    sequence: [] as AudioRecord[],
    /** Position of the current song in `sequence`; -1 for none. */
    sequenceIndex: -1,
    playing: { ...EMPTY_AUDIO, tags: [] } as AudioRecord,
    playMode: 'LIST_LOOP' as PlayMode,
  }),
  actions: {
    insertAudio(index: number, audio: AudioRecord) {
      this.sequence.splice(index, 0, audio)
    },
  },
})

export type PlaylistStore = ReturnType<typeof usePlaylistStore>
