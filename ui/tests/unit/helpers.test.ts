import { createHash } from 'node:crypto'
import { describe, expect, it } from 'vitest'
import {
  formatDuration,
  localAudioId,
  md5Hex,
  pairArtists,
  remoteAudioId,
  similarity,
  tagBadge,
  uuidV7Hex,
} from '../../src/utils'

describe('formatDuration', () => {
  it.each([
    [0, '00:00'],
    [59.9, '00:59'],
    [61, '01:01'],
    [600, '10:00'],
    [3725, '62:05'],
  ])('%s s → %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text)
  })
})

describe('similarity', () => {
  it.each([
    ['two empty texts', '', '', 1],
    ['one empty text', 'abc', '', 0],
    ['letter case only', 'Hello World', 'hello world', 1],
    ['unit-cost edits', 'kitten', 'sitting', 1 - 3 / 7],
    ['Traditional title and its Simplified form', '愛的代價', '爱的代价', 1],
    ['Hong Kong variant', '後來', '后来', 1],
    ['one differing character', '聽海', '看海', 0.5],
    // Lower-casing "İ" yields two characters; the divisor still uses the given length 1.
    ['divisor from the texts as given', 'İ', 'i', 0],
  ])('%s', async (_name, a, b, expected) => {
    expect(await similarity(a, b)).toBeCloseTo(expected, 10)
    expect(await similarity(b, a)).toBeCloseTo(expected, 10)
  })
})

describe('tagBadge', () => {
  it.each([
    ['aliyun', '阿里云盘', '#6A7FFF'],
    ['local', '本地', '#E8B332'],
    ['oof', '115网盘', '#224888'],
    ['dropbox', '无效', '#FF3B30'],
    ['', '无效', '#FF3B30'],
    ['toString', '无效', '#FF3B30'],
  ])('%s → %s', (tag, label, color) => {
    expect(tagBadge(tag)).toEqual({ label, color })
  })
})

describe('pairArtists', () => {
  it.each([
    [
      '12,34',
      '甲,乙',
      [
        { artistId: '12', artistName: '甲' },
        { artistId: '34', artistName: '乙' },
      ],
    ],
    ['', '甲', []],
    [undefined, '甲', []],
    ['12', null, []],
  ])('%s / %s', (ids, names, expected) => {
    expect(pairArtists(ids, names)).toEqual(expected)
  })
})

describe('identifiers', () => {
  it('makes v7 UUIDs as 32 hex digits that keep their order within a millisecond', () => {
    const ids = Array.from({ length: 500 }, () => uuidV7Hex())
    for (const id of ids) expect(id).toMatch(/^[0-9a-f]{12}7[0-9a-f]{3}[89ab][0-9a-f]{15}$/)
    expect([...ids].sort()).toEqual(ids)
    expect(new Set(ids).size).toBe(ids.length)
  })

  it('builds song ids from MD5 digests', () => {
    expect(md5Hex('')).toBe('d41d8cd98f00b204e9800998ecf8427e')
    expect(localAudioId('/music/a.mp3')).toBe(`local:${md5Hex('/music/a.mp3')}`)
    expect(remoteAudioId('guest', 123)).toBe(`uguest:${md5Hex('123')}`)
  })
})

describe('md5Hex', () => {
  it.each([
    ['', 'd41d8cd98f00b204e9800998ecf8427e'],
    ['a', '0cc175b9c0f1b6a831c399e269772661'],
    ['abc', '900150983cd24fb0d6963f7d28e17f72'],
    ['message digest', 'f96b697d7cb7938d525a2f31aaf161d0'],
    ['abcdefghijklmnopqrstuvwxyz', 'c3fcd3d76192e4007dfb496cca67e13b'],
    [
      'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789',
      'd174ab98d277d9f5a5611c2c9f419d9f',
    ],
    ['1234567890'.repeat(8), '57edf4a22be3c955ac49da2e2107b67a'],
  ])('digests %j as the reference vectors say', (text, digest) => {
    expect(md5Hex(text)).toBe(digest)
  })

  it('hashes the UTF-8 bytes, across block edges, long texts and short ones after them', () => {
    const texts = [
      '歌手1 - 歌曲00001',
      '\u{1F600} emoji',
      'lone \ud800 surrogate',
      // 55 and 56 bytes: the length still fits the last block, or needs one more.
      ...[55, 56, 63, 64, 65].map((n) => 'x'.repeat(n)),
      '中'.repeat(18) + 'x',
      // Longer than the reused buffer at first; the short text after it must not see its bytes.
      JSON.stringify({ path: '/music/专辑'.repeat(400) }),
      'abc',
      // Too long to keep its buffer: hashed in one of its own.
      '歌词'.repeat(20000),
      'abc',
    ]
    for (const text of texts)
      expect([text.slice(0, 20), md5Hex(text)]).toEqual([
        text.slice(0, 20),
        createHash('md5').update(text, 'utf8').digest('hex'),
      ])
  })
})
