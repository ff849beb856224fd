// The playing song as the library holds it: a change of its document, pulled from another
// installation or made in another window, shows in the playing bar without a reload.
import type { Emitter } from 'mitt'
import type { BusEvents } from '../../bus'
import { logger } from '../../host'
import type { AudioRecord } from '../../models/records'
import { audioRepository, followCollection, type LibraryDatabase } from '../db'

const log = logger('follow-playing.ts')

export interface FollowPlayingDeps {
  audios?: { queryAudioById(id: string): Promise<AudioRecord | undefined> }
  lib?: LibraryDatabase
  events?: Emitter<BusEvents>
}

/**
 * Copies the stored fields of the playing song into `store.playing` whenever its document
 * changes (a deletion leaves the record as it is: the song keeps playing). The record is
 * changed in place, so holders of it (the playing bar's mark toggle) see the new values.
 * Returns the function that stops following.
 */
export function followPlayingSong(
  store: { playing: AudioRecord },
  deps: FollowPlayingDeps = {},
): () => void {
  const audios = deps.audios ?? audioRepository
  // Only the newest read is applied, so a slow one cannot bring back an older state.
  let generation = 0
  return followCollection(
    'audios',
    (batch) => {
      const id = store.playing.id
      if (!batch.some((c) => c.id === id && !c.doc.deleted)) return
      const ticket = ++generation
      audios
        .queryAudioById(id)
        .then((found) => {
          if (found && ticket === generation && store.playing.id === id)
            Object.assign(store.playing, found)
        })
        .catch((e) => log.failure('读取正在播放的歌曲失败', e))
    },
    { lib: deps.lib, events: deps.events },
  )
}
