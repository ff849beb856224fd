import { describe, expect, it } from 'vitest'
import { qqMusicUrls } from '../../src/services/metadata/install'

describe('QQ Music addresses from the settings', () => {
  it.each([
    [
      'production when unset',
      {},
      { api: 'https://u.y.qq.com', lyric: 'https://c.y.qq.com', picture: 'http://y.gtimg.cn' },
    ],
    [
      'one address for all three',
      { 'service.qqMusic.baseUrl': 'http://127.0.0.1:5000/qq' },
      {
        api: 'http://127.0.0.1:5000/qq',
        lyric: 'http://127.0.0.1:5000/qq',
        picture: 'http://127.0.0.1:5000/qq',
      },
    ],
    [
      'lyric and picture hosts of their own',
      {
        'service.qqMusic.baseUrl': 'http://a',
        'service.qqMusic.lyricUrl': 'http://l',
        'service.qqMusic.pictureUrl': 'http://p',
      },
      { api: 'http://a', lyric: 'http://l', picture: 'http://p' },
    ],
  ])('%s', (_, settings, urls) => {
    expect(qqMusicUrls(settings)).toEqual(urls)
  })
})
