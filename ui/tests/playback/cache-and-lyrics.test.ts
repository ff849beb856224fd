import { beforeEach, describe, expect, it } from 'vitest'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import { GiB } from '../../src/models/constants'
import { CacheCleaner } from '../../src/services/playback/cache-cleaner'
import { cacheSize, clearAudioCache, formatCacheSize } from '../../src/services/playback/cache-size'
import { lrcFormat } from '../../src/services/lyrics/lrc-format'
import { lyricService, setOnlineLyricFetcher } from '../../src/services/lyrics/lyric-service'
import { CACHE_AUDIOS, song } from './fixtures'

const ROOT = '/home/user/.local/share/orvalin/caches'
const LYRICS = `${ROOT}/lyrics`

let host: FakeHost
beforeEach(() => {
  host = new FakeHost()
  setBridge(host)
})

const logged = () =>
  host
    .callsOf('plugin:log|log')
    .map((c) => c.args.message as string)
    .filter((m) => /缓存/.test(m))

describe('start-up cache trim', () => {
  /** A cache of `total` bytes whose audio folder holds files of the given sizes. */
  function fakeCache(total: number, sizes: number[] | null) {
    const audioFiles = (sizes ?? []).map((size, i) => ({ name: `f${i}`, size }))
    host.answer('plugin:fs|exists', ({ path }: Record<string, unknown>) =>
      path === ROOT ? true : path === CACHE_AUDIOS ? sizes !== null : false,
    )
    host.answer('plugin:fs|size', ({ path }: Record<string, unknown>) =>
      path === ROOT ? total : audioFiles.find((f) => `${CACHE_AUDIOS}/${f.name}` === path)!.size,
    )
    host.answer('plugin:fs|read_dir', () =>
      audioFiles.map((f) => ({ name: f.name, isFile: true, isDirectory: false, isSymlink: false })),
    )
    host.answer('plugin:fs|remove', () => null)
  }
  const removed = () => host.callsOf('plugin:fs|remove').map((c) => c.args.path as string)

  it('limit 5 GiB, 6 GiB of cache, 100 files: the 17 smallest go', async () => {
    // Sizes in reverse order, so that only sorting puts the smallest first.
    const sizes = Array.from({ length: 100 }, (_, i) => 1000 + (99 - i))
    fakeCache(6 * GiB, sizes)
    await new CacheCleaner(() => ({ 'cache.cacheMode': 'LIMIT', 'cache.limit': 5 })).cleanCache()
    const expected = sizes
      .map((size, i) => ({ size, path: `${CACHE_AUDIOS}/f${i}` }))
      .sort((a, b) => a.size - b.size)
      .slice(0, 17)
      .map((e) => e.path)
    expect(removed().sort()).toEqual(expected.sort())
    expect(logged()).toEqual([`缓存超过限制，需清理：${100 / 6}`])
  })

  it('excess beyond the number of files deletes them all, no more', async () => {
    fakeCache(10 * GiB, [5, 6, 7])
    await new CacheCleaner(() => ({ 'cache.cacheMode': 'LIMIT', 'cache.limit': 1 })).cleanCache()
    expect(removed()).toHaveLength(3)
  })

  it.each([
    ['limitless', 'LIMITLESS', 5, 6 * GiB, [1], '不需要清理缓存'],
    ['no limit set', 'LIMIT', null, 6 * GiB, [1], '不需要清理缓存'],
    ['under the limit', 'LIMIT', 5, 5 * GiB, [1], '缓存未超限，不需要清理'],
    ['no audio folder', 'LIMIT', 5, 6 * GiB, null, '音频缓存不存在，不需要清理'],
    ['empty audio folder', 'LIMIT', 5, 6 * GiB, [], '缓存超过限制，需清理：0'],
  ] as const)('%s: nothing deleted', async (_n, mode, limit, total, sizes, line) => {
    fakeCache(total, sizes === null ? null : [...sizes])
    await new CacheCleaner(() => ({
      'cache.cacheMode': mode,
      'cache.limit': limit as number,
    })).cleanCache()
    expect(removed()).toEqual([])
    expect(logged()).toEqual([line])
  })

  it('no cache folder at all', async () => {
    await new CacheCleaner(() => ({ 'cache.cacheMode': 'LIMIT', 'cache.limit': 5 })).cleanCache()
    expect(logged()).toEqual(['缓存不存在，不需要清理'])
  })
})

describe('cache figures for the settings view', () => {
  it.each([
    [0, '0 MB'],
    [1024 * 1024, '1 MB'],
    [1536 * 1024, '1.5 MB'],
    [1234567, '1.18 MB'],
    [GiB, '1024 MB'],
    [GiB + 1, '1 GB'],
    [2.5 * GiB, '2.5 GB'],
    [3 * 1024 * GiB + 7 * 1024 * 1024, '3072.01 GB'],
  ])('%i bytes read %s', (bytes, text) => {
    expect(formatCacheSize(bytes)).toBe(text)
  })

  it('counts every file below the cache folder and clears only the audio files', async () => {
    expect(await cacheSize()).toBe(0)
    host.files.set(`${CACHE_AUDIOS}/a`, btoa('12345'))
    host.files.set(`${LYRICS}/a`, btoa('123'))
    host.files.set(`${ROOT}/covers/c`, btoa('12'))
    expect(await cacheSize()).toBe(10)
    await clearAudioCache()
    expect(await cacheSize()).toBe(5)
    expect(host.files.has(`${LYRICS}/a`)).toBe(true)
  })
})

describe('lrcFormat', () => {
  const line = (start: number, end: number, text: string) => ({
    start,
    end,
    duration: end - start,
    text,
  })
  const table: [string, string, ReturnType<typeof line>[]][] = [
    ['two-digit fraction', '[00:12.5]x\n[00:12.50]abc', [line(12500, 72500, 'abc')]],
    ['three-digit fraction', '[01:02.345]x', [line(62345, 122345, 'x')]],
    [
      'several tags on one line',
      '[00:10.00][00:20.00]chorus\n[00:15.00]verse',
      [line(10000, 15000, 'chorus'), line(15000, 20000, 'verse'), line(20000, 80000, 'chorus')],
    ],
    [
      'tag-only, header and blank lines dropped',
      '[ar:Someone]\n[ti:Title]\n\n[00:05.00]\n[00:05.00]   \n[00:06.00] hi ',
      [line(6000, 66000, 'hi')],
    ],
    [
      'unsorted input in time order',
      '[00:30.00]c\n[00:10.00]a\n[00:20.00]b',
      [line(10000, 20000, 'a'), line(20000, 30000, 'b'), line(30000, 90000, 'c')],
    ],
    [
      'CRLF line ends keep the text clean',
      '[00:01.00]a\r\n[00:02.00]b\r\n',
      [line(1000, 2000, 'a'), line(2000, 62000, 'b')],
    ],
    ['no tags at all', 'plain words', []],
  ]
  it.each(table)('%s', (_n, text, expected) => {
    expect(lrcFormat(text)).toEqual(expected)
  })
})

describe('loadingLyric', () => {
  const local = song(1, {
    path: '/music',
    fileName: 'a',
    fileId: 'fid1',
    hasMetadata: true,
    extId: 'q1',
  })
  const writeText = (path: string, text: string) =>
    host.files.set(path, btoa(String.fromCharCode(...new TextEncoder().encode(text))))

  it('the cache first, then the .lrc beside the song (and it is cached), then online', async () => {
    const online: string[] = []
    setOnlineLyricFetcher(async (extId) => {
      online.push(extId)
      return '[00:03.00]online'
    })
    writeText('/music/a.lrc', '[00:01.00]从文件')
    expect((await lyricService.loadingLyric(local))[0].text).toBe('从文件')
    await new Promise((r) => setTimeout(r, 0))
    expect(host.files.has(`${LYRICS}/fid1`)).toBe(true)

    writeText(`${LYRICS}/fid1`, '[00:02.00]cached')
    expect((await lyricService.loadingLyric(local))[0].text).toBe('cached')

    host.files.clear()
    expect((await lyricService.loadingLyric(local))[0].text).toBe('online')
    expect(online).toEqual(['q1'])
    setOnlineLyricFetcher(null)
  })

  it('a song without metadata and without an .lrc fails without going online', async () => {
    const online: string[] = []
    setOnlineLyricFetcher(async (id) => void online.push(id) as never)
    await expect(
      lyricService.loadingLyric({ ...local, hasMetadata: false }),
    ).rejects.toBeUndefined()
    expect(online).toEqual([])
    setOnlineLyricFetcher(null)
  })

  it('with no online service a song with metadata but no .lrc finds nothing', async () => {
    await expect(lyricService.loadingLyric(local)).rejects.toBeUndefined()
  })
})
