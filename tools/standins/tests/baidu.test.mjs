// The Baidu Netdisk stand-in as the program meets it: paged listings, errno answers for
// refused tokens, download links that want the netdisk's User-Agent and a live token, and
// the OAuth round trip to the deep link with tokens the product server can renew.
import { after, before, beforeEach, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { startStandins } from '../client.mjs'

const UA = 'pan.baidu.com'
let s
let token
before(async () => {
  s = await startStandins({ modules: ['baidu', 'melody'] })
})
after(() => s.stop())
beforeEach(async () => {
  await s.reset()
  await s.post('/baidu/tree', {
    tree: {
      'Music/': {
        'a.mp3': { base64: Buffer.from('0123456789').toString('base64') },
        'a.lrc': { text: '[00:01.00]x' },
        'Sub/': {},
      },
      'Many/': { 't{n}.mp3': { bytes: 10, repeat: 5 } },
    },
  })
  token = (await s.post('/baidu/authorise')).auth.access_token
})

async function xpan(service, params, t = token) {
  const q = new URLSearchParams({ ...params, access_token: t })
  return (await fetch(`${s.url}/baidu-drive/rest/2.0/xpan/${service}?${q}`, { headers: { 'user-agent': UA } })).json()
}

async function dlink(path) {
  const { list } = await xpan('file', { method: 'list', dir: '/Music', start: 0, limit: 100 })
  const fsId = list.find((e) => e.path === path).fs_id
  const meta = await xpan('multimedia', { method: 'filemetas', fsids: `[${fsId}]`, dlink: 1 })
  return meta.list[0].dlink
}

describe('file calls', () => {
  test('list pages by start and limit, folders marked by isdir', async () => {
    const first = await xpan('file', { method: 'list', dir: '/Many', start: 0, limit: 2 })
    assert.equal(first.errno, 0)
    assert.deepEqual(first.list.map((e) => e.server_filename), ['t1.mp3', 't2.mp3'])
    const last = await xpan('file', { method: 'list', dir: '/Many', start: 4, limit: 2 })
    assert.deepEqual(last.list.map((e) => e.path), ['/Many/t5.mp3'])
    const root = await xpan('file', { method: 'list', dir: '/', start: 0, limit: 100 })
    assert.deepEqual(root.list.map((e) => [e.path, e.isdir]), [['/Music', 1], ['/Many', 1]])
    assert.equal(typeof root.list[0].fs_id, 'number')
    assert.equal((await xpan('file', { method: 'list', dir: '/nope' })).errno, -9)
  })

  test('search takes the bracketed key within the folder', async () => {
    const { errno, list } = await xpan('file', { method: 'search', key: '[a]', dir: '/Music' })
    assert.equal(errno, 0)
    assert.deepEqual(list.map((e) => e.server_filename).sort(), ['a.lrc', 'a.mp3'])
  })

  test('a refused token: -6 on the file calls, 31045 on filemetas, -6 for an unknown one', async () => {
    await s.post('/baidu/expire-tokens')
    assert.equal((await xpan('file', { method: 'list', dir: '/' })).errno, -6)
    assert.equal((await xpan('file', { method: 'search', key: '[a]', dir: '/' })).errno, -6)
    assert.equal((await xpan('multimedia', { method: 'filemetas', fsids: '[1]', dlink: 1 })).errno, 31045)
    assert.equal((await xpan('file', { method: 'list', dir: '/' }, 'made-up')).errno, -6)
  })
})

describe('download links', () => {
  test('serve bytes, by range too, only to the netdisk User-Agent with a live token', async () => {
    const link = await dlink('/Music/a.mp3')
    const withToken = `${link}&access_token=${token}`
    assert.equal(await (await fetch(withToken, { headers: { 'user-agent': UA } })).text(), '0123456789')
    const part = await fetch(withToken, { headers: { 'user-agent': UA, range: 'bytes=2-4' } })
    assert.equal(part.status, 206)
    assert.equal(await part.text(), '234')
    assert.equal((await fetch(withToken, { headers: { 'user-agent': 'curl/8' } })).status, 403)
    assert.equal((await fetch(link, { headers: { 'user-agent': UA } })).status, 403)
    await s.post('/baidu/expire-dlinks')
    assert.equal((await fetch(withToken, { headers: { 'user-agent': UA } })).status, 403)
    const { downloads } = await s.get('/baidu/state')
    assert.deepEqual(downloads, { '/Music/a.mp3': 2 })
  })
})

describe('authorisation and tokens', () => {
  test('the OAuth page leads through the product server to the deep link with working tokens', async () => {
    const redirect = `${s.url}/melody/baidu`
    const q = new URLSearchParams({
      response_type: 'code',
      client_id: 'c',
      redirect_uri: redirect,
      scope: 'basic,netdisk',
      device_id: 'app.orvalin',
      display: 'page',
      state: 'guest',
    })
    assert.match(await (await fetch(`${s.url}/baidu-drive/oauth/2.0/authorize?${q}`)).text(), /授权/)
    const allow = await fetch(`${s.url}/baidu-drive/oauth/2.0/authorize`, {
      method: 'POST',
      redirect: 'manual',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ client_id: 'c', redirect_uri: redirect, state: 'guest' }),
    })
    const back = await fetch(allow.headers.get('location'), { redirect: 'manual' })
    const link = new URL(back.headers.get('location'))
    assert.equal(link.protocol + link.host, 'orvalin:authorized_baidu_drive')
    const at = link.searchParams.get('access_token')
    assert.equal((await xpan('file', { method: 'list', dir: '/' }, at)).errno, 0)

    // The product server renews through this module; a used refresh token is refused.
    const rt = link.searchParams.get('refresh_token')
    const renew = () =>
      fetch(`${s.url}/melody/baidu/refresh/token`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ refresh_token: rt }),
      }).then((r) => r.json())
    const renewed = await renew()
    assert.equal((await xpan('file', { method: 'list', dir: '/' }, renewed.data.access_token)).errno, 0)
    assert.ok('error' in (await renew()).data)
  })
})
