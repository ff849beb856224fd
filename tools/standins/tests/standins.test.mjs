// The frame's scripting and recording, and the product server's stand-in as clients see it.
import { after, before, beforeEach, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { startStandins } from '../client.mjs'

let s
before(async () => {
  s = await startStandins()
})
after(() => s.stop())
beforeEach(() => s.reset())

const api = (path, { token, method = 'GET', body } = {}) =>
  fetch(`${s.url}/melody${path}`, {
    method,
    headers: {
      'content-type': 'application/json',
      ...(token ? { authorization: `Bearer ${token}` } : {}),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  }).then((r) => r.json())

describe('frame', () => {
  test('scripted answers replace the module for as many requests as asked, then it answers again', async () => {
    await s.script('/melody/sos', { status: 500, text: 'down' }, { times: 2 })
    const statuses = []
    for (let i = 0; i < 3; i++)
      statuses.push((await fetch(`${s.url}/melody/sos`, { method: 'POST' })).status)
    assert.deepEqual(statuses, [500, 500, 200])
  })

  test('a delay holds the answer, a closed connection fails the request', async () => {
    await s.script('/melody/client/whoami', { delayMs: 300, json: { code: 200, data: 'late' } })
    const t0 = Date.now()
    const late = await api('/client/whoami', { method: 'POST', body: {} })
    assert.equal(late.data, 'late')
    assert.ok(Date.now() - t0 >= 290)

    await s.script('/melody/client/whoami', { fault: 'close' })
    await assert.rejects(api('/client/whoami', { method: 'POST', body: {} }))
  })

  test('method and prefix patterns pick the requests a script applies to', async () => {
    await s.script(
      '/melody/3rd_drive/*',
      { json: { code: 503, msg: 'busy' } },
      { method: 'POST', times: 0 },
    )
    const a = await api('/3rd_drive/v2/update_selected', { method: 'POST', body: {} })
    const b = await api('/3rd_drive/update_selected', { method: 'POST', body: {} })
    assert.deepEqual([a.code, b.code], [503, 503])
  })

  test('requests are recorded with their parsed bodies and can be filtered', async () => {
    await api('/client/whoami', { method: 'POST', body: { client_id: 'c1' } })
    await api('/sys/v2/user_info')
    const got = await s.requests({ path: '/melody/client/whoami' })
    assert.equal(got.length, 1)
    assert.deepEqual(got[0].body, { client_id: 'c1' })
    assert.equal((await s.requests({ path: '/melody/*', method: 'GET' })).length, 1)
  })
})

describe('product server', () => {
  test('an expired token answers 402 until renewed; the old refresh token is used up', async () => {
    const { auth } = await s.post('/melody/accounts', { username: '小明' })
    assert.equal((await api('/sys/v2/user_info', { token: auth.at })).data.username, '小明')

    await s.post('/melody/expire', {})
    assert.deepEqual(await api('/sys/v2/user_info', { token: auth.at }), {
      code: 402,
      msg: '令牌过期',
      data: null,
    })
    const renewed = await api('/sys/refresh/token', {
      method: 'POST',
      body: { refresh_token: auth.rt },
    })
    assert.equal(renewed.code, 200)
    const info = await api('/sys/v2/user_info', { token: renewed.data.token })
    assert.equal(info.code, 200)
    const again = await api('/sys/refresh/token', {
      method: 'POST',
      body: { refresh_token: auth.rt },
    })
    assert.notEqual(again.code, 200)
  })

  test('the login page sends the browser to the deep link with a working session', async () => {
    const page = await (await fetch(`${s.url}/auth/phone`)).text()
    assert.match(page, /<form id="login" method="post" action="\/auth\/phone">/)
    const res = await fetch(`${s.url}/auth/phone`, {
      method: 'POST',
      redirect: 'manual',
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
      body: 'phone=13912345678&code=000000',
    })
    assert.equal(res.status, 302)
    const link = new URL(res.headers.get('location'))
    assert.equal(`${link.protocol}//${link.host}`, 'orvalin://authorized_melody')
    for (const k of ['at', 'rt', 'tet', 'rtet']) assert.ok(link.searchParams.get(k), k)
    const info = await api('/sys/v2/user_info', { token: link.searchParams.get('at') })
    assert.equal(info.data.username, '用户5678')
  })

  test('sync credentials reach only the own databases; a no-sync account gets 0xff9527', async () => {
    const a = await s.post('/melody/accounts', {})
    const b = await s.post('/melody/accounts', { noSync: true })
    const credA = (await api('/sys/sync_gateway/auth', { token: a.auth.at })).data
    assert.deepEqual((await api('/sys/sync_gateway/auth', { token: b.auth.at })).data, {
      u: '0xff9527',
      p: '0xff9527',
    })
    const put = (db, cred) =>
      fetch(`${s.url}/orvalin/${db}`, {
        method: 'PUT',
        headers: {
          authorization: 'Basic ' + Buffer.from(`${cred.u}:${cred.p}`).toString('base64'),
        },
      }).then((r) => r.status)
    const own = `orvalin-${a.account.accountId}-audios`
    const other = `orvalin-${b.account.accountId}-audios`
    assert.equal(await put(own, credA), 201)
    assert.equal(await put(other, credA), 401)
    assert.equal(await put(other, { u: '0xff9527', p: '0xff9527' }), 401)
  })

  test('a long poll of the sync endpoint ends after its time-out with no changes', async () => {
    const a = await s.post('/melody/accounts', {})
    const cred = (await api('/sys/sync_gateway/auth', { token: a.auth.at })).data
    const headers = {
      authorization: 'Basic ' + Buffer.from(`${cred.u}:${cred.p}`).toString('base64'),
    }
    const db = `${s.url}/orvalin/orvalin-${a.account.accountId}-favorites`
    await fetch(db, { method: 'PUT', headers })
    const poll = await fetch(`${db}/_changes?feed=longpoll&since=0&timeout=500`, { headers })
    assert.deepEqual(await poll.json(), { results: [], last_seq: 0 })
  })
})
