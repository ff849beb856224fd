import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { resolveCover } from '../../src/services/cover-cache'
import { addFiles, candidate, openRig, stated, type Rig } from './fixtures'

const HASH = 'ab'.repeat(32)
const COVERS = '/home/user/.local/share/orvalin/caches/covers'

describe('local scan with the tags inside the files', () => {
  let rig: Rig
  beforeEach(async () => (rig = await openRig()))
  afterEach(() => rig.close())

  function tag(path: string, tags: Record<string, unknown>) {
    rig.host.tags.set(path, tags)
  }

  it('keeps the tags when every lookup fails, and file names where there are none', async () => {
    addFiles(rig.host, { '/m/01.flac': 10, '/m/bare.mp3': 10, '/m/broken.m4a': 10 })
    tag('/m/01.flac', {
      title: '晴天',
      artists: ['周杰伦', '  ', 'Lara'],
      album: '叶惠美',
      duration_ms: 269_500,
      cover: `${COVERS}/${HASH}.jpg`,
    })
    tag('/m/broken.m4a', { title: 'ignored', error: 'unreadable' })
    await rig.scan('/m')
    const byFile = Object.fromEntries((await rig.storedAudios()).map((s) => [s.fileName, s]))
    expect(byFile['01']).toMatchObject({
      songName: '晴天',
      artistNames: '周杰伦,Lara',
      albumName: '叶惠美',
      duration: 270,
      durationFmt: '04:30',
      albumImg: `local-cover:${HASH}.jpg`,
      hasMetadata: false,
    })
    expect(byFile['01'].artistIds).toBeUndefined()
    expect(byFile['01'].albumId).toBeUndefined()
    for (const name of ['bare', 'broken'])
      expect(byFile[name]).toMatchObject({
        songName: name,
        artistNames: '未知',
        albumName: '未知',
        duration: 0,
        albumImg: 'images/default_cover.png',
      })
    // One call for the folder, with the cover folder of the app's data.
    const calls = rig.host.callsOf('read_tags')
    expect(calls).toHaveLength(1)
    expect(calls[0].args).toEqual({
      paths: ['/m/01.flac', '/m/bare.mp3', '/m/broken.m4a'],
      coverDir: COVERS,
    })
  })

  it('lets a found candidate replace the tags', async () => {
    addFiles(rig.host, { '/m/Artist 1 - Title 1.mp3': 10 })
    tag('/m/Artist 1 - Title 1.mp3', { title: 'Tagged', album: 'Tagged Album', duration_ms: 1000 })
    await rig.scan('/m', {
      audioInfo: { info: async (f) => stated(f) },
      metadata: {
        fetchAudioMetadata: async () => candidate(1, { metadataFrom: 1 }),
      } as never,
    })
    const [song] = await rig.storedAudios()
    expect(song).toMatchObject({
      songName: 'Title 1',
      albumName: 'Album 1',
      albumImg: 'covers/album1.png',
      artistNames: 'Artist 1',
      duration: 185,
      hasMetadata: true,
    })
  })

  it('reads tags in batches and never opens songs the library already holds', async () => {
    const files: Record<string, number> = {}
    for (let i = 0; i < 250; i++) files[`/m/${String(i).padStart(3, '0')}.mp3`] = 1
    addFiles(rig.host, files)
    await rig.scan('/m')
    const first = rig.host.callsOf('read_tags').map((c) => (c.args.paths as string[]).length)
    expect(first).toEqual([100, 100, 50])

    addFiles(rig.host, { '/m/new.mp3': 1 })
    await rig.scan('/m')
    const second = rig.host.callsOf('read_tags').slice(first.length)
    expect(second.map((c) => c.args.paths)).toEqual([['/m/new.mp3']])
  })

  it('asks the host for the cover folder once a run, however many folders it reads', async () => {
    const files: Record<string, number> = {}
    for (const dir of ['a', 'b', 'c', 'b/d']) files[`/m/${dir}/x.mp3`] = 1
    addFiles(rig.host, files)
    await rig.scan('/m')
    expect(rig.host.callsOf('read_tags')).toHaveLength(4)
    const coverDirs = new Set(rig.host.callsOf('read_tags').map((c) => c.args.coverDir))
    expect(coverDirs).toEqual(new Set([COVERS]))
    expect(rig.host.callsOf('plugin:path|resolve_directory')).toHaveLength(1)
  })

  it('scans untagged when the host cannot read tags', async () => {
    addFiles(rig.host, { '/m/a.mp3': 1, '/m/sub/b.mp3': 1 })
    rig.host.answer('read_tags', () => {
      throw 'Command read_tags not found'
    })
    await rig.scan('/m')
    const names = (await rig.storedAudios()).map((s) => s.songName).sort()
    expect(names).toEqual(['a', 'b'])
    expect(rig.logs('warn').filter((l) => l.startsWith('读取标签失败'))).toHaveLength(2)
  })

  it('takes a cover only from a cache file name, never a path', async () => {
    const covers = {
      '/m/a.mp3': `${COVERS}/${HASH}.png`,
      '/m/b.mp3': '/etc/passwd',
      '/m/c.mp3': `${COVERS}/../../${HASH}`,
      '/m/d.mp3': `${COVERS}/${HASH}.svg`,
    }
    addFiles(rig.host, Object.fromEntries(Object.keys(covers).map((p) => [p, 1])))
    for (const [p, cover] of Object.entries(covers)) tag(p, { cover })
    await rig.scan('/m')
    const imgs = Object.fromEntries((await rig.storedAudios()).map((s) => [s.fileName, s.albumImg]))
    expect(imgs).toEqual({
      a: `local-cover:${HASH}.png`,
      b: 'images/default_cover.png',
      c: 'images/default_cover.png',
      d: 'images/default_cover.png',
    })
  })
})

describe('covers from the tags', () => {
  let rig: Rig
  beforeEach(async () => (rig = await openRig()))
  afterEach(() => rig.close())

  it.each([
    [`local-cover:${HASH}.jpg`, `asset://localhost/${encodeURIComponent(`${COVERS}/${HASH}.jpg`)}`],
    ['local-cover:../../../etc/passwd', '/assets/images/default_cover.png'],
    [`local-cover:${HASH}.jpg/../x`, '/assets/images/default_cover.png'],
  ])('%s shows as %s', async (key, url) => {
    expect(await resolveCover(key)).toBe(url)
  })
})
