import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { setBridge } from '../../src/host'
import { FakeHost } from '../../src/host/fake'
import { lyricService, setOnlineLyricFetcher } from '../../src/services/lyrics/lyric-service'
import { song } from '../playback/fixtures'

describe('lyrics inside the song file', () => {
  let host: FakeHost
  const online: string[] = []
  beforeEach(() => {
    host = new FakeHost()
    setBridge(host)
    online.length = 0
    setOnlineLyricFetcher(async (extId) => {
      online.push(extId)
      return '[00:09.00]online'
    })
  })
  afterEach(() => setOnlineLyricFetcher(null))

  const local = song(1, {
    path: '/music',
    fileName: 'a',
    fileExt: 'flac',
    fileId: 'fid-embedded',
    audioFrom: 'LOCAL_FILE_SYSTEM',
    hasMetadata: true,
    extId: 'q1',
  })
  const writeText = (path: string, text: string) =>
    host.files.set(path, btoa(String.fromCharCode(...new TextEncoder().encode(text))))
  const embed = (lyrics: string | null) => host.tags.set('/music/a.flac', { lyrics })
  const first = async (s = local) => (await lyricService.loadingLyric(s))[0].text

  it('come after the .lrc beside the song and before the online service', async () => {
    embed('[00:01.00]内嵌歌词')
    writeText('/music/a.lrc', '[00:01.00]from lrc')
    expect(await first()).toBe('from lrc')

    // Without the .lrc (and without the copy the first load cached).
    host.files.clear()
    expect(await first({ ...local, fileId: 'fid-other' })).toBe('内嵌歌词')
    expect(online).toEqual([])
    expect(host.callsOf('read_tags').at(-1)!.args.paths).toEqual(['/music/a.flac'])
  })

  it('are found for a song without metadata', async () => {
    embed('[00:01.00]no metadata needed')
    expect(await first({ ...local, fileId: 'fid-nometa', hasMetadata: false })).toBe(
      'no metadata needed',
    )
  })

  it.each([
    ['untimed text', 'just words\nno time tags'],
    ['no lyrics', null],
  ])('give way to the online service when they hold %s', async (_, lyrics) => {
    embed(lyrics)
    expect(await first({ ...local, fileId: `fid-${String(lyrics)}` })).toBe('online')
    expect(online).toEqual(['q1'])
  })

  it('are not looked for in songs on a drive', async () => {
    expect(await first({ ...local, audioFrom: 'ALIYUN_DRIVE', fileId: 'fid-drive' })).toBe('online')
    expect(host.callsOf('read_tags')).toEqual([])
  })
})
