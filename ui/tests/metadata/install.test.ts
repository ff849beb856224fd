import { describe, expect, it } from 'vitest'
import { qqMusicUrls } from '../../src/services/metadata/install'

describe('QQ Music addresses from the settings', () => {
  it.each([
    [
      'one address for all three',
      {},
      {
        api: 'http://127.0.0.1:5000/qq',
        lyric: 'http://127.0.0.1:5000/qq',
        picture: 'http://127.0.0.1:5000/qq',
      },
    ],
    [
      'lyric and picture hosts of their own',
      {
        'service.qqMusic.lyricUrl': 'http://l',
        'service.qqMusic.pictureUrl': 'http://p',
      },
      { api: 'http://127.0.0.1:5000/qq', lyric: 'http://l', picture: 'http://p' },
    ],
  ])('%s', (_, settings, urls) => {
    expect(qqMusicUrls(settings, 'http://127.0.0.1:5000/qq')).toEqual(urls)
  })
})
