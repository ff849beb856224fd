// The Aliyun Drive stand-in as the program meets it: download addresses with Range, the
// scripted faults, address expiry, and the OAuth round trip to the deep link.
import { after, before, beforeEach, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { startStandins } from '../client.mjs'

let s
let token
before(async () => {
  s = await startStandins({ modules: ['aliyun', 'melody'] })
})
after(() => s.stop())
beforeEach(async () => {
  await s.reset()
  await s.post('/aliyun/tree', {
    drives: { default: 'd0', backup: 'db' },
    tree: { db: { 'Music/': { 'a.mp3': { base64: Buffer.from('0123456789').toString('base64') } } } },
  })
  token = (await s.post('/aliyun/authorise')).auth.access_token
})

const open = (op, body, t = token) =>
  fetch(`${s.url}/aliyun-drive/adrive/v1.0/openFile/${op}`, {
    method: 'POST',
    headers: { authorization: `Bearer ${t}`, 'content-type': 'application/json' },
    body: JSON.stringify(body),
  })

async function address() {
  const file = await (await open('get_by_path', { drive_id: 'db', file_path: '/Music/a.mp3' })).json()
  const { url } = await (await open('getDownloadUrl', { drive_id: 'db', file_id: file.file_id })).json()
  return url
}

describe('download addresses', () => {
  test('serve the bytes whole or by range', async () => {
    const url = await address()
    assert.equal(await (await fetch(url)).text(), '0123456789')
    const part = await fetch(url, { headers: { range: 'bytes=2-4' } })
    assert.equal(part.status, 206)
    assert.equal(part.headers.get('content-range'), 'bytes 2-4/10')
    assert.equal(await part.text(), '234')
    assert.equal(await (await fetch(url, { headers: { range: 'bytes=-3' } })).text(), '789')
    assert.equal((await fetch(url, { headers: { range: 'bytes=20-' } })).status, 416)
  })

  test('scripted faults: 403 once, a body cut short, an expired address', async () => {
    const url = await address()
    await s.post('/aliyun/faults', { drive: 'db', path: '/Music/a.mp3', fault: '403' })
    assert.equal((await fetch(url)).status, 403)
    assert.equal((await fetch(url)).status, 200)

    await s.post('/aliyun/faults', { drive: 'db', path: '/Music/a.mp3', fault: 'break', afterBytes: 4 })
    await assert.rejects(async () => (await fetch(url)).arrayBuffer())

    await s.post('/aliyun/faults', { drive: 'db', path: '/Music/a.mp3', fault: 'expire' })
    assert.equal((await fetch(url)).status, 403)
    assert.equal((await fetch(await address())).status, 200)
    const { downloads } = await s.get('/aliyun/state')
    // The request to the voided address never reached the file.
    assert.equal(Object.values(downloads)[0], 4)
  })
})

describe('authorisation and tokens', () => {
  test('the OAuth page leads through the product server to the deep link with working tokens', async () => {
    const redirect = `${s.url}/melody/aliyun`
    const page = await fetch(
      `${s.url}/aliyun-drive/o/oauth/authorize?client_id=c&redirect_uri=${encodeURIComponent(redirect)}&scope=user:base,file:all:read&state=guest`,
    )
    assert.match(await page.text(), /允许/)
    const allow = await fetch(`${s.url}/aliyun-drive/o/oauth/authorize`, {
      method: 'POST',
      redirect: 'manual',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ client_id: 'c', redirect_uri: redirect, state: 'guest' }),
    })
    const back = await fetch(allow.headers.get('location'), { redirect: 'manual' })
    const link = new URL(back.headers.get('location'))
    assert.equal(link.protocol + link.host, 'orvalin:authorized_aliyun_drive')
    assert.equal(link.searchParams.get('backup_drive_id'), 'db')
    const fresh = link.searchParams.get('access_token')
    assert.equal((await open('list', { drive_id: 'db', parent_file_id: 'root' }, fresh)).status, 200)
    // A code works once.
    assert.equal((await fetch(allow.headers.get('location'), { redirect: 'manual' })).status, 400)
  })

  test('expired tokens answer AccessTokenExpired until renewed through the product server', async () => {
    const first = await s.post('/aliyun/authorise')
    await s.post('/aliyun/expire-tokens')
    const expired = await (await open('list', { drive_id: 'db', parent_file_id: 'root' })).json()
    assert.equal(expired.code, 'AccessTokenExpired')
    const renew = (rt) =>
      fetch(`${s.url}/melody/aliyun/refresh/token`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ refresh_token: rt }),
      }).then((r) => r.json())
    const renewed = await renew(first.auth.refresh_token)
    assert.equal(renewed.code, 200)
    assert.equal((await open('list', { drive_id: 'db', parent_file_id: 'root' }, renewed.data.access_token)).status, 200)
    // The used refresh token is gone.
    assert.ok((await renew(first.auth.refresh_token)).data.error)
  })
})
