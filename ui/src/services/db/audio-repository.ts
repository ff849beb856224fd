import type { AudioRecord } from '../../models/records'
import { libraryDatabase, type LibraryDatabase } from './library'
import {
  addRecord,
  addRecordsWhenAbsent,
  deleteAll,
  deleteRecord,
  existingIds,
  findRecords,
  getRecord,
  ids,
  newestFirstPage,
  pageByIds,
  purgeAll,
  readByIds,
  readMapByIds,
  updateFields,
  updateRecord,
  type Page,
} from './docs'
import { byUpdateTimeDesc, type SearchEntry } from './search-list'
import dayjs from 'dayjs'

const HEX_DIGITS = '0123456789abcdef'

const byId = (a: SearchEntry, b: SearchEntry) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)

export class AudioRepository {
  constructor(private readonly lib: LibraryDatabase = libraryDatabase) {}

  private get col() {
    return this.lib.collection('audios')
  }

  /** All songs, most recently updated first, 50 a page. */
  queryAudios(page: number): Promise<AudioRecord[]> {
    const fromList = newestFirstPage<AudioRecord>(this.col, page)
    if (fromList) return fromList
    return findRecords(this.col.db, {
      selector: { updateTime: { $gte: 0 } },
      sortField: 'updateTime',
      direction: 'desc',
      index: ['updateTime'],
      page,
    })
  }

  queryAudioById(id: string): Promise<AudioRecord | undefined> {
    return getRecord(this.col.db, id)
  }

  /** The songs of these document ids in one read, by document id; missing ones left out. */
  queryAudiosByIds(ids: string[]): Promise<Map<string, AudioRecord>> {
    return readMapByIds(this.col.db, ids)
  }

  addAudio(audio: AudioRecord): Promise<void> {
    return addRecord(this.col, audio)
  }

  /** Stores, in one write, the songs whose ids are free; resolves with the ids stored. */
  addAudiosWhenAbsent(audios: AudioRecord[]): Promise<string[]> {
    return addRecordsWhenAbsent(this.col, audios)
  }

  /**
   * Which of the ids are songs in the library. The loaded id list answers without touching
   * the database, which a scan of thousands of songs would otherwise read in step with its
   * own writes; it is loaded on first use. A song another window stored a moment ago may
   * not be in it yet: writers create with `addAudiosWhenAbsent`, which leaves such a copy be.
   */
  async existingAudioIds(ids: string[]): Promise<Set<string>> {
    const { search, db } = this.col
    if (search && ids.length > 0) {
      await search.load().catch(() => undefined)
      if (search.isReady) return new Set(ids.filter((id) => search.has(id)))
    }
    return existingIds(db, ids)
  }

  updateAudio(audio: Partial<AudioRecord> & { id: string }): Promise<void> {
    return updateRecord(this.col, audio)
  }

  removeAudio(audio: { id: string }): Promise<void> {
    return deleteRecord(this.col, audio.id)
  }

  /** Ties in the album's order keep the order of the ids. */
  async queryAudiosByAlbumId(albumId: string): Promise<AudioRecord[]> {
    const hits = await this.col.search!.filter((e) => e.albumId === albumId)
    const songs = await readByIds<AudioRecord>(this.col.db, ids(hits.sort(byId)))
    return songs.sort((a, b) => (a.indexAlbum ?? 0) - (b.indexAlbum ?? 0))
  }

  /** Substring match on the id list, so "12" also finds "123". */
  async queryAudiosByArtistId(artistId: string): Promise<AudioRecord[]> {
    return readByIds(this.col.db, await this.artistSongIds(artistId))
  }

  /**
   * One page of `queryAudiosByArtistId`'s answer, with the number of songs in all of it:
   * the artist page reads the documents of the rows it draws, not of the whole answer
   * (reading a thousand songs to draw the first twenty took a tenth of a second).
   */
  async pageAudiosByArtistId(artistId: string, page: number): Promise<Page<AudioRecord>> {
    return pageByIds(this.col.db, await this.artistSongIds(artistId), page)
  }

  private async artistSongIds(artistId: string): Promise<string[]> {
    const hits = await this.col.search!.filter((e) => (e.artistIds as string).includes(artistId))
    return ids(hits.sort(byUpdateTimeDesc))
  }

  /** Every song whose name contains the keyword, most recently updated first. */
  async queryAudiosByKeyword(keyword: string): Promise<AudioRecord[]> {
    return readByIds(this.col.db, await this.col.search!.matching(keyword))
  }

  /** One page of `queryAudiosByKeyword`'s answer, with the number of songs in all of it. */
  async searchAudios(keyword: string, page: number): Promise<Page<AudioRecord>> {
    return pageByIds(this.col.db, await this.col.search!.matching(keyword), page)
  }

  /**
   * Toggles the favourite mark of the stored song (as stored at the moment of writing) and
   * sets the given record's mark to the stored result. Only the mark is written: a whole
   * copy read before would undo a play counted or an edit made meanwhile.
   */
  async modifyTopPick(audio: { id: string; topPick?: number }): Promise<void> {
    const stored = await updateFields<AudioRecord>(this.col, audio.id, (s) => ({
      topPick: s.topPick === -1 ? Date.now() : -1,
    }))
    if (stored) audio.topPick = stored.topPick
  }

  /** The top picks, latest pick first: all of them, or page `page` (from 1, 50 a page). */
  queryTopPicks(page?: number): Promise<AudioRecord[]> {
    return this.newestBy('topPick', (t) => t > -1, page)
  }

  /** Played songs, most played first, ties by latest update, at most 100. */
  async queryTrending(): Promise<AudioRecord[]> {
    const hits = await this.col.search!.filter((e) => (e.playCount as number) > 0)
    hits.sort((a, b) => (b.playCount as number) - (a.playCount as number) || byUpdateTimeDesc(a, b))
    return readByIds(this.col.db, ids(hits.slice(0, 100)))
  }

  /** Songs created since the same local wall-clock moment three calendar days ago. */
  queryRecentlyAdded(page: number, now: Date = new Date()): Promise<AudioRecord[]> {
    const since = dayjs(now).subtract(3, 'day').valueOf()
    return this.newestBy('createTime', (t) => t >= since, page)
  }

  /**
   * The songs whose numeric `field` passes `keep`, that field descending (ties by id): all
   * of them, or page `page` (from 1, 50 a page). From the loaded search list: the songs keep
   * no index on these fields (see `INDEXES`).
   */
  private async newestBy(
    field: 'topPick' | 'createTime',
    keep: (value: number) => boolean,
    page?: number,
  ): Promise<AudioRecord[]> {
    const value = (e: SearchEntry) => e[field] as number
    const hits = await this.col.search!.filter((e) => e[field] !== null && keep(value(e)))
    const sorted = ids(hits.sort((a, b) => value(b) - value(a) || byId(a, b)))
    if (page === undefined) return readByIds(this.col.db, sorted)
    return (await pageByIds<AudioRecord>(this.col.db, sorted, page)).items
  }

  /** One more play on the latest stored copy; nothing else of the song is written. */
  async audioPlayCountIncrement(id: string): Promise<void> {
    await updateFields<AudioRecord>(this.col, id, (s) => ({
      playCount: (Number(s.playCount) || 0) + 1,
      updateTime: Date.now(),
    }))
  }

  /**
   * The radio pick: a random non-empty one of the sixteen buckets of remote ids (they end
   * in an MD5 digest), then a random song inside it. Local songs are never picked.
   */
  async getOne(random: () => number = Math.random): Promise<AudioRecord | undefined> {
    const digits = [...HEX_DIGITS]
    for (let i = digits.length - 1; i > 0; i--) {
      const j = Math.floor(random() * (i + 1))
      ;[digits[i], digits[j]] = [digits[j], digits[i]]
    }
    const prefix = `u${this.lib.accountId}:`
    const { search, db } = this.col
    for (const d of digits) {
      const bucket = search?.isReady
        ? search.idsWithPrefix(prefix + d)
        : (await db.allDocs({ startkey: prefix + d, endkey: prefix + d + '\uffff' })).rows.map(
            (r) => r.id,
          )
      if (bucket.length === 0) continue
      return this.queryAudioById(bucket[Math.floor(random() * bucket.length)])
    }
    return undefined
  }

  purgeAll(): Promise<void> {
    return purgeAll(this.col)
  }

  deleteAll(): Promise<void> {
    return deleteAll(this.col)
  }
}

export const audioRepository = new AudioRepository()
