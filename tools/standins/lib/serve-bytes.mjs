// Serving a file's bytes as a drive's download server does: whole or by one Range, in
// slices when a throttle is set, and cut off after some bytes when a test asks for a break.

/**
 * @param fault null, or {fault: "break", afterBytes?} to drop the connection part-way
 * @param throttleBytesPerSec 0 for full speed
 */
export function serveBytes(req, res, bytes, { fault = null, throttleBytesPerSec = 0 } = {}) {
  let start = 0
  let end = bytes.length - 1
  const range = /^bytes=(\d*)-(\d*)$/.exec(req.get('range') ?? '')
  if (range && (range[1] || range[2])) {
    if (range[1]) {
      start = Number(range[1])
      if (range[2]) end = Math.min(Number(range[2]), end)
    } else {
      start = Math.max(0, bytes.length - Number(range[2]))
    }
    if (start > end || start >= bytes.length) {
      res.setHeader('Content-Range', `bytes */${bytes.length}`)
      return res.status(416).end()
    }
    res.status(206)
    res.setHeader('Content-Range', `bytes ${start}-${end}/${bytes.length}`)
  }
  res.setHeader('Accept-Ranges', 'bytes')
  res.setHeader('Content-Type', 'application/octet-stream')
  res.setHeader('Content-Length', String(end - start + 1))
  sendBody(res, bytes.subarray(start, end + 1), fault, throttleBytesPerSec)
}

/** Writes the body in slices: throttled when asked, cut off after `afterBytes` for "break". */
function sendBody(res, body, fault, rate) {
  const cut = fault?.fault === 'break' ? Math.min(fault.afterBytes ?? body.length >> 1, body.length) : -1
  if (!rate && cut < 0) return res.end(body)
  const slice = rate ? Math.max(4096, Math.floor(rate / 20)) : 65536
  const pause = rate ? (slice / rate) * 1000 : 0
  let at = 0
  let closed = false
  res.on('close', () => (closed = true))
  const step = () => {
    if (closed) return
    if (cut >= 0 && at >= cut) return res.destroy()
    const end = Math.min(body.length, at + slice, cut >= 0 ? cut : Infinity)
    const more = res.write(body.subarray(at, end))
    at = end
    if (at >= body.length) return res.end()
    const next = () => (pause ? setTimeout(step, pause) : setImmediate(step))
    if (more) next()
    else res.once('drain', next)
  }
  step()
}
