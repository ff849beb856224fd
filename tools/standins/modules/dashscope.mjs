// DashScope's chat completions in compatible mode, under "/dashscope". The reply for a
// file name comes from a table the tests fill; a name not in the table is split at " - "
// as the model would ("artist - title"). Refusals, 401, 429, slow and malformed answers
// are scripted through the frame's control endpoint.
import { randomUUID } from 'node:crypto'

export const PREFIX = '/dashscope'
export const COMPLETIONS = `${PREFIX}/compatible-mode/v1/chat/completions`

function error(res, status, code, message) {
  res.status(status).json({
    error: { message, type: 'invalid_request_error', param: null, code },
    request_id: randomUUID(),
  })
}

export default function dashscope() {
  let state
  const reset = () => {
    state = { apiKey: 'sk-standin0123456789abcdef0123456789', replies: new Map() }
  }
  reset()

  function split(fileName) {
    const at = fileName.indexOf(' - ')
    const [artist, songName] = at < 0 ? [null, fileName] : [fileName.slice(0, at), fileName.slice(at + 3)]
    return JSON.stringify({ songName, artist, inferredArtist: null, isInferred: false })
  }

  function routes(app) {
    app.post(COMPLETIONS, (req, res) => {
      if (req.get('authorization') !== `Bearer ${state.apiKey}`)
        return error(res, 401, 'invalid_api_key', 'Incorrect API key provided. ')
      const { model, messages } = req.body ?? {}
      if (model !== 'qwen-plus' || !Array.isArray(messages) || messages[0]?.role !== 'system')
        return error(res, 400, 'invalid_parameter_error', 'model or messages are invalid')
      const fileName = String(messages.at(-1)?.content ?? '')
      const content = state.replies.has(fileName) ? state.replies.get(fileName) : split(fileName)
      res.json({
        id: `chatcmpl-${randomUUID()}`,
        object: 'chat.completion',
        created: Math.floor(Date.now() / 1000),
        model: 'qwen-plus',
        choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }],
        usage: { prompt_tokens: 120, completion_tokens: 30, total_tokens: 150 },
      })
    })
  }

  function control(router) {
    /** {apiKey?, replies?: {fileName: content text}} */
    router.post('/', (req, res) => {
      if (typeof req.body?.apiKey === 'string') state.apiKey = req.body.apiKey
      for (const [k, v] of Object.entries(req.body?.replies ?? {})) state.replies.set(k, String(v))
      res.json({ apiKey: state.apiKey, replies: Object.fromEntries(state.replies) })
    })
  }

  return { name: 'dashscope', routes, control, reset }
}
