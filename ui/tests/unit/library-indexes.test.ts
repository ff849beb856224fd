// A library made when more indexes were kept opens with only the ones the queries use:
// the dropped ones go from the storage too, where each would still be written on every store.
import { describe, expect, it } from 'vitest'
import { LibraryDatabase, INDEXES, databaseName, type CollectionKey } from '../../src/services/db'
import { AudioRepository } from '../../src/services/db/audio-repository'
import { openPouch } from '../../src/services/db/pouch'
import type { AudioRecord } from '../../src/models/records'
import { EMPTY_AUDIO } from '../../src/models/config'

const EARLIER: Partial<Record<CollectionKey, string[][]>> = {
  audios: [
    ['createTime'],
    ['songName'],
    ['indexAlbum'],
    ['topPick'],
    ['albumId'],
    ['updateTime'],
    ['playCount', 'updateTime'],
  ],
  albums: [['updateTime'], ['artistId'], ['albumName']],
  artists: [['updateTime'], ['artistName']],
}

const name = (fields: string[]) => `idx-${fields.join('-')}`

/** The index names the IndexedDB store of documents holds (the adapter's own included). */
async function storageIndexes(dbName: string): Promise<string[]> {
  const all = await indexedDB.databases()
  const stored = all.find((d) => d.name?.endsWith(dbName))
  if (!stored?.name) throw new Error(`no storage for ${dbName}`)
  const idb = await new Promise<IDBDatabase>((resolve, reject) => {
    const req = indexedDB.open(stored.name!)
    req.onsuccess = () => resolve(req.result)
    req.onerror = () => reject(req.error)
  })
  try {
    return Array.from(idb.transaction('docs').objectStore('docs').indexNames)
  } finally {
    idb.close()
  }
}

const song = (id: string, extra: Partial<AudioRecord>): AudioRecord => ({
  ...EMPTY_AUDIO,
  tags: ['local'],
  uid: 'idx',
  id,
  ...extra,
})

describe('opening a library made with more indexes', () => {
  it('drops the unused ones from the database and its storage, and queries still answer', async () => {
    const account = `idx${Date.now()}`
    for (const [key, indexes] of Object.entries(EARLIER)) {
      const db = openPouch(databaseName(account, key as CollectionKey))
      for (const fields of indexes)
        await db.createIndex({ index: { fields, name: name(fields), ddoc: name(fields) } })
      if (key === 'audios') {
        await db.bulkDocs([
          { _id: 'local:a', ...song('local:a', { albumId: 'b1', indexAlbum: 2, topPick: 5 }) },
          { _id: 'local:b', ...song('local:b', { albumId: 'b1', indexAlbum: 1, topPick: -1 }) },
        ])
      }
      await db.close()
    }
    expect(await storageIndexes(databaseName(account, 'audios'))).toContain('_find_idx/songName')

    const lib = new LibraryDatabase()
    await lib.open(account)
    for (const key of Object.keys(EARLIER) as CollectionKey[]) {
      const { indexes } = await lib.collection(key).db.getIndexes()
      const kept = indexes.map((i) => i.name).filter((n) => n.startsWith('idx-'))
      expect(kept.sort()).toEqual(INDEXES[key].map(name).sort())
      const native = (await storageIndexes(databaseName(account, key))).filter((n) =>
        n.startsWith('_find_idx/'),
      )
      expect(native.sort()).toEqual(INDEXES[key].map((f) => `_find_idx/${f.join('/')}`).sort())
    }

    const audios = new AudioRepository(lib)
    expect((await audios.queryAudiosByAlbumId('b1')).map((s) => s.id)).toEqual([
      'local:b',
      'local:a',
    ])
    expect((await audios.queryTopPicks()).map((s) => s.id)).toEqual(['local:a'])
    await audios.addAudio(song('local:c', { albumId: 'b1', indexAlbum: 3 }))
    expect(await audios.queryAudiosByAlbumId('b1')).toHaveLength(3)
    await lib.close()
  })
})

/** The design documents of a database, without their revisions. */
async function designDocs(db: ReturnType<typeof openPouch>) {
  const res = await db.allDocs({
    startkey: '_design/',
    endkey: '_design/\uffff',
    include_docs: true,
  })
  return res.rows.map(({ doc }) => ({ ...doc, _rev: undefined }))
}

/** Counts the storage opens of each database from now on; `stop` puts IndexedDB back. */
function countOpens() {
  const opens = new Map<string, number>()
  const open = indexedDB.open
  indexedDB.open = function (this: IDBFactory, name: string, version?: number) {
    opens.set(name, (opens.get(name) ?? 0) + 1)
    return open.call(this, name, version)
  } as typeof indexedDB.open
  return {
    of: (dbName: string) =>
      [...opens].filter(([n]) => n.endsWith(dbName)).reduce((sum, [, c]) => sum + c, 0),
    stop: () => {
      indexedDB.open = open
    },
  }
}

const storageNames = (key: CollectionKey) => INDEXES[key].map((f) => `_find_idx/${f.join('/')}`)

describe('a library opened without its indexes', () => {
  // "new": the first start. "interrupted": a first start that ended after creating the
  // databases and before writing the index designs (one song stored meanwhile).
  it.each([
    ['new', 1],
    ['interrupted', 2],
  ] as const)(
    '%s: gets the indexes createIndex makes, in its storage too, opening each database %i time(s)',
    async (profile, opensEach) => {
      const account = `${profile}${Date.now()}`
      if (profile === 'interrupted') {
        for (const key of Object.keys(INDEXES) as CollectionKey[]) {
          const db = openPouch(databaseName(account, key))
          if (key === 'audios') await db.put({ _id: 'local:z', ...song('local:z', { topPick: 1 }) })
          else await db.info()
          await db.close()
        }
      }
      const reference = openPouch(`reference${Date.now()}`)
      for (const fields of INDEXES.audios)
        await reference.createIndex({ index: { fields, name: name(fields), ddoc: name(fields) } })

      const opens = countOpens()
      const lib = new LibraryDatabase()
      try {
        await lib.open(account)
      } finally {
        opens.stop()
      }
      expect(await designDocs(lib.collection('audios').db)).toEqual(await designDocs(reference))
      await reference.destroy()
      for (const key of Object.keys(INDEXES) as CollectionKey[]) {
        expect(opens.of(databaseName(account, key)), key).toBe(opensEach)
        const native = (await storageIndexes(databaseName(account, key))).filter((n) =>
          n.startsWith('_find_idx/'),
        )
        expect(native.sort(), key).toEqual(storageNames(key).sort())
      }

      const audios = new AudioRepository(lib)
      await audios.addAudio(song('local:a', { albumId: 'b1', indexAlbum: 2, topPick: 5 }))
      await audios.addAudio(song('local:b', { albumId: 'b1', indexAlbum: 1 }))
      expect((await audios.queryAudiosByAlbumId('b1')).map((s) => s.id)).toEqual([
        'local:b',
        'local:a',
      ])
      const picks = profile === 'new' ? ['local:a'] : ['local:a', 'local:z']
      expect((await audios.queryTopPicks()).map((s) => s.id)).toEqual(picks)
      await lib.close()

      // The next start opens each database once and keeps every index.
      const again = countOpens()
      try {
        await lib.open(account)
      } finally {
        again.stop()
      }
      for (const key of Object.keys(INDEXES) as CollectionKey[]) {
        expect(again.of(databaseName(account, key)), key).toBe(1)
        const native = (await storageIndexes(databaseName(account, key))).filter((n) =>
          n.startsWith('_find_idx/'),
        )
        expect(native.sort(), key).toEqual(storageNames(key).sort())
      }
      expect((await new AudioRepository(lib).queryTopPicks()).map((s) => s.id)).toEqual(picks)
      await lib.close()
    },
  )
})
