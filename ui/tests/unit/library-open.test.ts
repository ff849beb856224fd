// A library database that cannot be opened never stops the page: the account's recovery
// database takes its place and the broken one is left as it is.
import { afterEach, describe, expect, it } from 'vitest'
import { LibraryDatabase } from '../../src/services/db'
import { AudioRepository } from '../../src/services/db/audio-repository'
import type { AudioRecord } from '../../src/models/records'
import { EMPTY_AUDIO } from '../../src/models/config'

const realOpen = indexedDB.open.bind(indexedDB)
afterEach(() => {
  indexedDB.open = realOpen
})

/** From now on IndexedDB refuses to open the databases whose names contain `part`. */
function breakDatabases(part: string) {
  indexedDB.open = ((name: string, version?: number) => {
    if (name.includes(part))
      throw new DOMException('database disk image is malformed', 'UnknownError')
    return realOpen(name, version)
  }) as typeof indexedDB.open
}

const song: AudioRecord = {
  ...EMPTY_AUDIO,
  tags: ['local'],
  id: 'local:1',
  uid: 'rec',
  songName: '晴天',
}

describe('opening a library that cannot be opened', () => {
  it('uses the recovery database and keeps the own one', async () => {
    const account = `rec${Date.now()}`
    const lib = new LibraryDatabase()
    await lib.open(account)
    await new AudioRepository(lib).addAudio(song)
    await lib.close()

    breakDatabases(`${account}.s1`)
    const failures: [string, string][] = []
    const used = await lib.openOrRecover(account, (e, next) =>
      failures.push([next, e instanceof Error ? e.message : String(e)]),
    )
    expect(used).toBe('recovery')
    expect(failures).toEqual([['recovery', 'database disk image is malformed']])
    const audios = new AudioRepository(lib)
    expect(await audios.queryAudios(1)).toEqual([])
    await lib.close()

    // The broken database is still there, untouched, for a later start or a look by hand.
    const names = (await indexedDB.databases()).map((d) => d.name ?? '')
    expect(names.some((n) => n.includes(`${account}.s1`) && !n.includes('recovered'))).toBe(true)
  })

  it('stays closed, and says so, when no database opens', async () => {
    breakDatabases('nothing-opens')
    const lib = new LibraryDatabase()
    const heard: string[] = []
    expect(await lib.openOrRecover('nothing-opens', (_e, next) => heard.push(next))).toBe('none')
    expect(heard).toEqual(['recovery', 'none'])
    expect(lib.isOpen).toBe(false)
  })
})
