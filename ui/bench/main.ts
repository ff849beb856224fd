// Seeds an account's library in the browser's IndexedDB and times the repository queries.
import { AudioRepository, LibraryDatabase } from '../src/services/db'
import { EMPTY_AUDIO } from '../src/models/config'
import type { AudioRecord } from '../src/models/records'
import { md5Hex } from '../src/utils'

const WORDS = ['晴天', '夜曲', '稻香', '彩虹', '告白', '青花', '七里', '星晴', '借口', '蒲公英']
const DAY = 24 * 3600 * 1000

function song(account: string, n: number, now: number): AudioRecord {
  // About one song in twenty carries the common word "love"; one in the whole set "zyxw".
  const common = n % 20 === 0 ? ' love' : ''
  const rare = n === 31337 ? ' zyxw' : ''
  return {
    ...EMPTY_AUDIO,
    tags: ['aliyun'],
    id: `u${account}:${md5Hex(String(n))}`,
    uid: account,
    songName: `${WORDS[n % 10]} ${WORDS[(n * 7) % 10]} ${n}${common}${rare}`,
    fileName: `song-${n}`,
    fileId: String(n),
    audioFrom: 'ALIYUN_DRIVE',
    artistIds: `${n % 997},${(n * 13) % 1009}`,
    artistNames: '甲,乙',
    albumId: String(n % 4000),
    indexAlbum: n % 12,
    // Creation spread over the last 200 days; about 750 songs in the last three.
    createTime: now - ((n * 7919) % 50000) * ((200 * DAY) / 50000),
    updateTime: now - n * 1000,
    playCount: n % 7 === 0 ? n % 50 : 0,
  }
}

async function timed(fn: () => Promise<unknown>): Promise<number> {
  const t = performance.now()
  await fn()
  return performance.now() - t
}

function median(xs: number[]): number {
  const s = [...xs].sort((a, b) => a - b)
  return s[Math.floor(s.length / 2)]
}

declare global {
  interface Window {
    seed(count: number): Promise<{ ms: number }>
    run(rounds: number): Promise<Record<string, number>>
  }
}

const account = 'guest'

window.seed = async (count) => {
  const lib = new LibraryDatabase()
  await lib.open(account)
  const db = lib.collection('audios').db
  const now = Date.now()
  const t = performance.now()
  for (let i = 0; i < count; i += 1000) {
    const docs = []
    for (let n = i; n < Math.min(count, i + 1000); n++) {
      const s = song(account, n, now)
      docs.push({ ...s, _id: s.id })
    }
    await db.bulkDocs(docs)
  }
  await lib.close()
  return { ms: performance.now() - t }
}

window.run = async (rounds) => {
  const lib = new LibraryDatabase()
  const out: Record<string, number> = {}
  out['open database (ms)'] = await timed(() => lib.open(account))
  const repo = new AudioRepository(lib)
  const before = []
  for (let i = 0; i < 5; i++) before.push(await timed(() => repo.queryAudios(500)))
  out['queryAudios page 500 before the search list, median (ms)'] = median(before)
  out['first keyword query, loads the search list (ms)'] = await timed(() =>
    repo.queryAudiosByKeyword('warm-up'),
  )
  out['common word matches'] = (await repo.queryAudiosByKeyword('love')).length
  out['recently added, page 1 size'] = (await repo.queryRecentlyAdded(1)).length
  const cases: [string, () => Promise<unknown>][] = [
    ['queryAudios page 1', () => repo.queryAudios(1)],
    ['queryAudios page 500', () => repo.queryAudios(500)],
    ['queryAudiosByKeyword common', () => repo.queryAudiosByKeyword('LOVE')],
    ['queryAudiosByKeyword rare', () => repo.queryAudiosByKeyword('zyxw')],
    ['queryTrending', () => repo.queryTrending()],
    ['queryRecentlyAdded page 1', () => repo.queryRecentlyAdded(1)],
    ['getOne', () => repo.getOne()],
  ]
  for (const [name, fn] of cases) {
    await fn()
    const samples = []
    for (let i = 0; i < rounds; i++) samples.push(await timed(fn))
    out[`${name}, median (ms)`] = median(samples)
  }
  await lib.close()
  return out
}
