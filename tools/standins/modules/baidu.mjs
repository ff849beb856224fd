// Baidu Netdisk, under "/baidu-drive": the xpan file calls (GET, the access token in the
// query, `errno` in every answer), the download links (`dlink`) that serve the files'
// bytes with Range support only to the netdisk's User-Agent (or a browser sent from the
// netdisk's web site) with a valid token, and the
// OAuth 2.0 authorisation page; beside them the product server's "/melody/baidu" callback
// that ends in the "orvalin://authorized_baidu_drive" deep link. The product server's
// token renewal (modules/melody.mjs) asks this module for new tokens.
//
// Control (under /__control/baidu):
//   POST /tree      {tree, baseDir?} in the form of lib/aliyun-tree.mjs, without drives
//   POST /settings  {dlinkTtlMs, throttleBytesPerSec, autoApprove, clientId}
//   POST /faults    {path, fault: "403" | "404" | "break", afterBytes?, times?} for the
//                   next downloads of that file
//   POST /authorise            tokens as if the exchange had run
//   POST /expire-tokens        every access token is refused from now on (errno -6 on the
//                              file calls, 31045 on the multimedia calls)
//   POST /expire-dlinks        every download link handed out so far stops working
//   POST /remove    {path}     deletes a file
//   GET  /state     fs_ids by path, downloads per file, list and search calls
import { createHash, randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import express from "express";
import { DriveTree } from "../lib/aliyun-tree.mjs";
import { serveBytes } from "../lib/serve-bytes.mjs";

export const PREFIX = "/baidu-drive";
const XPAN = `${PREFIX}/rest/2.0/xpan`;
export const DLINK_PREFIX = `${PREFIX}/file`;
const DEEP_LINK = "orvalin://authorized_baidu_drive";
/** The User-Agent the netdisk wants from its clients. */
export const USER_AGENT = "pan.baidu.com";
const NETDISK = "netdisk";
const DEFAULT_TREE = fileURLToPath(
  new URL("../fixtures/baidu-drive.json", import.meta.url),
);

// errno values the netdisk answers.
const OK = 0;
const AUTH_FAILED = -6;
const NOT_FOUND = -9;
const BAD_PARAM = 2;
const TOKEN_REFUSED = 31045;

/** The netdisk's own User-Agent, or a browser coming from the netdisk's web site. */
function netdiskClient(req) {
  const agent = req.get("user-agent") ?? "";
  if (agent === USER_AGENT) return true;
  return (
    agent.startsWith("Mozilla/") &&
    (req.get("referer") ?? "").startsWith(`https://${USER_AGENT}/`)
  );
}

function escapeHtml(s) {
  return String(s).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

/** A numeric fs_id for a path, stable across restarts (48 bits of its digest). */
const fsIdOf = (path) =>
  parseInt(
    createHash("sha1").update(`baidu:${path}`).digest("hex").slice(0, 12),
    16,
  );

function makeTree(description, baseDir) {
  const tree = new DriveTree(
    {
      drives: { default: NETDISK },
      tree: { [NETDISK]: description.tree ?? {} },
    },
    baseDir,
  );
  const byFsId = new Map();
  for (const e of tree.byId.values()) {
    e.fs_id = fsIdOf(e.path);
    byFsId.set(e.fs_id, e);
  }
  return { tree, byFsId };
}

function loadTree(file) {
  return makeTree(JSON.parse(readFileSync(file, "utf8")), dirname(file));
}

export default function baidu() {
  let state;
  const reset = () => {
    state = {
      ...(process.env.STANDINS_BAIDU_TREE
        ? loadTree(resolve(process.env.STANDINS_BAIDU_TREE))
        : loadTree(DEFAULT_TREE)),
      settings: {
        dlinkTtlMs: 8 * 3600 * 1000,
        throttleBytesPerSec: 0,
        autoApprove: false,
        clientId: null,
      },
      access: new Map(), // access token → {expired}
      refresh: new Set(),
      codes: new Map(),
      dlinks: new Map(), // sign → {fsId, expires}
      faults: [],
      downloads: new Map(), // path → GETs that were served
      listCalls: 0,
      searchCalls: 0,
    };
  };
  reset();

  function issueAuth() {
    const auth = {
      access_token: `bd-at-${randomBytes(12).toString("hex")}`,
      refresh_token: `bd-rt-${randomBytes(12).toString("hex")}`,
      expires_in: 2592000,
      scope: "basic netdisk",
    };
    state.access.set(auth.access_token, { expired: false });
    state.refresh.add(auth.refresh_token);
    return auth;
  }

  function renew(refreshToken) {
    if (!state.refresh.has(refreshToken)) return null;
    state.refresh.delete(refreshToken);
    return issueAuth();
  }

  /** The token check; the errno the call answers when it fails, else 0. */
  function tokenErrno(req, refusedErrno) {
    const t = state.access.get(String(req.query.access_token ?? ""));
    if (!t) return AUTH_FAILED;
    return t.expired ? refusedErrno : OK;
  }

  const requestId = () =>
    String(BigInt(`0x${randomBytes(8).toString("hex")}`) >> 1n);
  const answer = (res, errno, fields = {}) =>
    res.json({ errno, ...fields, request_id: requestId() });

  function record(e) {
    const isdir = e.type === "folder" ? 1 : 0;
    return {
      fs_id: e.fs_id,
      path: e.path,
      server_filename: e.name,
      isdir,
      size: isdir ? 0 : state.tree.size(e),
      category: isdir ? 6 : 2,
      server_ctime: 1704067200,
      server_mtime: 1704067200,
    };
  }

  /** The entries of a folder path, or null when there is no such folder. */
  function children(dir) {
    const clean =
      "/" +
      String(dir ?? "/")
        .split("/")
        .filter(Boolean)
        .join("/");
    if (clean === "/") return state.tree.list(NETDISK, "root");
    const folder = state.tree.byPath(NETDISK, clean);
    if (!folder || folder.type !== "folder") return null;
    return state.tree.list(NETDISK, folder.file_id);
  }

  function routes(app, ctx) {
    // The file service: list and search.
    app.get(`${XPAN}/file`, (req, res) => {
      const q = req.query;
      if (q.method === "list") {
        const errno = tokenErrno(req, AUTH_FAILED);
        if (errno) return answer(res, errno);
        state.listCalls++;
        const items = children(q.dir);
        if (!items) return answer(res, NOT_FOUND);
        const start = Math.max(0, Number(q.start) || 0);
        const limit = Math.min(Math.max(1, Number(q.limit) || 1000), 10000);
        return answer(res, OK, {
          guid_info: "",
          list: items.slice(start, start + limit).map(record),
          guid: 0,
        });
      }
      if (q.method === "search") {
        const errno = tokenErrno(req, AUTH_FAILED);
        if (errno) return answer(res, errno);
        state.searchCalls++;
        const raw = String(q.key ?? "");
        const key = (/^\[(.*)\]$/s.exec(raw)?.[1] ?? raw).toLowerCase();
        if (!key) return answer(res, BAD_PARAM);
        const items = children(q.dir) ?? [];
        const list = items
          .filter((e) => e.name.toLowerCase().includes(key))
          .map(record);
        return answer(res, OK, { has_more: 0, list, contentlist: [] });
      }
      answer(res, BAD_PARAM);
    });

    // The multimedia service: file details with download links.
    app.get(`${XPAN}/multimedia`, (req, res) => {
      const q = req.query;
      if (q.method !== "filemetas") return answer(res, BAD_PARAM);
      const errno = tokenErrno(req, TOKEN_REFUSED);
      if (errno) return answer(res, errno);
      let ids;
      try {
        ids = JSON.parse(String(q.fsids ?? ""));
      } catch {
        return answer(res, BAD_PARAM);
      }
      if (!Array.isArray(ids)) return answer(res, BAD_PARAM);
      const list = [];
      for (const id of ids) {
        const e = state.byFsId.get(Number(id));
        if (!e || !state.tree.byId.has(e.file_id)) continue;
        const r = { ...record(e), filename: e.name };
        if (String(q.dlink) === "1" && e.type !== "folder")
          r.dlink = issueDlink(ctx, e);
        list.push(r);
      }
      if (list.length === 0) return answer(res, 42211, { list: [] });
      answer(res, OK, { list, names: {} });
    });

    // Download links: the netdisk's User-Agent and a valid token, or 403.
    app.get(`${DLINK_PREFIX}/:sign`, (req, res) => {
      const link = state.dlinks.get(req.params.sign);
      const e = link && state.byFsId.get(link.fsId);
      const t = state.access.get(String(req.query.access_token ?? ""));
      if (
        !link ||
        Date.now() > link.expires ||
        !e ||
        !state.tree.byId.has(e.file_id)
      )
        return res
          .status(403)
          .json({ error_code: 31326, error_msg: "anti hotlinking" });
      if (!netdiskClient(req) || !t || t.expired)
        return res
          .status(403)
          .json({ error_code: 31326, error_msg: "user is not authorized" });
      state.downloads.set(e.path, (state.downloads.get(e.path) ?? 0) + 1);
      const fault = takeFault(e.fs_id);
      if (fault?.fault === "403")
        return res.status(403).json({ error_code: 31326 });
      if (fault?.fault === "404")
        return res.status(404).json({ error_code: 31066 });
      serveBytes(req, res, state.tree.bytes(e), {
        fault,
        throttleBytesPerSec: state.settings.throttleBytesPerSec,
      });
    });

    // The OAuth page. Allowing sends the browser to the redirect address with a code.
    app.get(`${PREFIX}/oauth/2.0/authorize`, (req, res) => {
      const q = req.query;
      const wanted = state.settings.clientId;
      if (q.response_type !== "code")
        return res.status(400).type("text").send("invalid response_type");
      if (!q.client_id || (wanted && q.client_id !== wanted))
        return res.status(400).type("text").send("invalid client_id");
      if (!q.redirect_uri)
        return res.status(400).type("text").send("invalid redirect_uri");
      if (state.settings.autoApprove)
        return res.redirect(302, grantRedirect(q));
      res.type("html").send(`<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>百度网盘授权</title></head>
<body>
<p>Orvalin 请求访问你的百度网盘（${escapeHtml(q.scope ?? "")}）</p>
<form id="allow" method="post" action="${PREFIX}/oauth/2.0/authorize">
  ${["client_id", "redirect_uri", "scope", "state"].map((k) => `<input type="hidden" name="${k}" value="${escapeHtml(q[k] ?? "")}">`).join("\n  ")}
  <button id="submit" type="submit">授权</button>
</form>
</body></html>`);
    });
    app.post(
      `${PREFIX}/oauth/2.0/authorize`,
      express.urlencoded({ extended: false }),
      (req, res) => {
        const form =
          typeof req.body === "string"
            ? Object.fromEntries(new URLSearchParams(req.body))
            : req.body;
        if (!form?.redirect_uri)
          return res.status(400).type("text").send("invalid redirect_uri");
        res.redirect(302, grantRedirect(form));
      },
    );

    // The product server's Baidu callback: code in, deep link with the tokens out.
    app.get("/melody/baidu", (req, res) => {
      const code = String(req.query.code ?? "");
      if (!state.codes.has(code))
        return res.status(400).type("text").send("授权码无效");
      state.codes.delete(code);
      const auth = issueAuth();
      const q = new URLSearchParams({
        access_token: auth.access_token,
        refresh_token: auth.refresh_token,
        expires_in: String(auth.expires_in),
        scope: auth.scope,
      });
      res.redirect(302, `${DEEP_LINK}?${q}`);
    });
  }

  function issueDlink(ctx, e) {
    const sign = randomBytes(16).toString("hex");
    state.dlinks.set(sign, {
      fsId: e.fs_id,
      expires: Date.now() + state.settings.dlinkTtlMs,
    });
    return `${ctx.baseUrl()}${DLINK_PREFIX}/${sign}?fid=${e.fs_id}&rt=pr&expires=8h&chkbd=0&chkv=2`;
  }

  function grantRedirect(q) {
    const code = randomBytes(8).toString("hex");
    state.codes.set(code, q.state ?? "");
    const target = new URL(q.redirect_uri);
    target.searchParams.set("code", code);
    if (q.state !== undefined) target.searchParams.set("state", q.state);
    return target.toString();
  }

  function takeFault(fsId) {
    const i = state.faults.findIndex((f) => f.fsId === fsId);
    if (i < 0) return null;
    const f = state.faults[i];
    if (--f.times <= 0) state.faults.splice(i, 1);
    return f;
  }

  function control(router) {
    router.use(express.json({ limit: "10mb" }));
    router.post("/tree", (req, res) => {
      const body = req.body ?? {};
      Object.assign(
        state,
        body.file ? loadTree(resolve(body.file)) : makeTree(body, body.baseDir),
      );
      res.json({
        files: [...state.byFsId.values()].map((e) => ({
          path: e.path,
          fsId: e.fs_id,
        })),
      });
    });
    router.post("/settings", (req, res) => {
      Object.assign(state.settings, req.body ?? {});
      res.json(state.settings);
    });
    router.post("/faults", (req, res) => {
      const { path, fault, afterBytes, times = 1 } = req.body ?? {};
      const e = state.tree.byPath(NETDISK, path);
      if (!e) return res.status(404).json({ error: "no such file" });
      state.faults.push({ fsId: e.fs_id, fault, afterBytes, times });
      res.json({ fsId: e.fs_id });
    });
    router.post("/authorise", (req, res) => res.json({ auth: issueAuth() }));
    router.post("/expire-tokens", (req, res) => {
      for (const t of state.access.values()) t.expired = true;
      res.json({ expired: state.access.size });
    });
    router.post("/expire-dlinks", (req, res) => {
      const n = state.dlinks.size;
      state.dlinks.clear();
      res.json({ expired: n });
    });
    router.post("/remove", (req, res) => {
      res.json({ removed: state.tree.remove(NETDISK, req.body?.path ?? "") });
    });
    router.get("/state", (req, res) => {
      res.json({
        files: [...state.byFsId.values()]
          .filter((e) => state.tree.byId.has(e.file_id))
          .map((e) => ({ path: e.path, fsId: e.fs_id, type: e.type })),
        downloads: Object.fromEntries(state.downloads),
        listCalls: state.listCalls,
        searchCalls: state.searchCalls,
      });
    });
  }

  return { name: "baidu", routes, control, reset, issueAuth, renew };
}
