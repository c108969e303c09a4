// Helpers for the scenarios that drive the command channel from pages: settled calls, frames of
// other hosts inside a page, further program windows, and a plain-http door to the fixture.
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';

import * as e2e from './harness.mjs';

// Calls cmd in the page of `client` and resolves with {ok: true, value} or {ok: false, error}
// (the rejection text), so a refusal is a value to compare rather than an exception.
export function invoke(fx, client, cmd, args = {}, options = {}) {
  const js = `window.__KV_SHELL__.core.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)}).then(
    (v) => ({ ok: true, value: v === undefined ? null : v }),
    (e) => ({ ok: false, error: typeof e === 'string' ? e : String(e && e.message || e) }))`;
  return fx.pageEval(js, { client, ...options });
}

export const refused = (cmd) => ({ ok: false, error: `Command ${cmd} not allowed by ACL` });
export const resolved = (value) => ({ ok: true, value });
export const rejected = (error) => ({ ok: false, error });

// Adds an iframe with src to the page of `client`; resolves with the frame page's load report
// (pages of the fixture report themselves, whatever their host).
export async function addFrame(fx, client, src, { id = `f${Date.now()}` } = {}) {
  const since = fx.reports.at(-1)?.seq ?? 0;
  await fx.pageEval(`(() => { const f = document.createElement('iframe');
    f.id = ${JSON.stringify(id)}; f.src = ${JSON.stringify(src)}; f.style.cssText = 'width:600px;height:160px';
    document.body.append(f); return true; })()`, { client });
  return e2e.waitForLoad(fx, (r) => r.href === new URL(src).href, { since, what: `the frame ${src} to load` });
}

// Adds a sandboxed iframe (scripts only, so its origin is opaque) of the fixture's sandboxed page
// that calls cmd, and resolves with what the frame posted back to its parent.
export function sandboxedCall(fx, client, host, cmd, { timeoutMs = 20000 } = {}) {
  const src = `https://${host}/e2e-acl/sandboxed?cmd=${encodeURIComponent(cmd)}`;
  return fx.pageEval(`new Promise((resolve, reject) => {
    const f = document.createElement('iframe');
    f.setAttribute('sandbox', 'allow-scripts');
    const t = setTimeout(() => reject(new Error('the sandboxed frame did not answer')), ${timeoutMs});
    addEventListener('message', function on(ev) {
      if (ev.source !== f.contentWindow) return;
      removeEventListener('message', on); clearTimeout(t); resolve(ev.data);
    });
    f.src = ${JSON.stringify(src)};
    document.body.append(f);
  })`, { client, timeoutMs: timeoutMs + 5000 });
}

// Opens a panel window through kavet_open_window from the page of `client` and resolves with
// {call, load}: the command's settled result and the new window's first load report.
export async function openWindow(fx, client, { url, label, ...rest }) {
  const since = fx.reports.at(-1)?.seq ?? 0;
  const call = await invoke(fx, client, 'kavet_open_window', { url, label, ...rest });
  if (!call.ok) return { call, load: null };
  const load = await e2e.waitForLoad(fx, (r) => r.href === new URL(url).href,
                                     { since, what: `the window ${label} to load ${url}` });
  return { call, load };
}

// A further listener on 127.0.0.1:port that hands every request to the fixture's own handler, so
// the fixture's pages and control API answer under http://HOST (or, with tls, https://HOST:port)
// too. Closed by stop().
export async function door(fx, { port = 80, tls = false } = {}) {
  const forward = (req, res) => fx.server.emit('request', req, res);
  const server = tls
    ? https.createServer({ cert: fs.readFileSync(process.env.E2E_SERVER_CERT),
                           key: fs.readFileSync(process.env.E2E_SERVER_KEY) }, forward)
    : http.createServer(forward);
  server.on('tlsClientError', () => {});
  const sockets = new Set();
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => { server.off('error', reject); resolve(); });
  });
  return {
    port,
    async stop() {
      for (const s of sockets) s.destroy();
      await new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
