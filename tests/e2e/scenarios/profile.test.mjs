// The webview profile is persistent: a cookie the panel set survives closing and starting the
// program again, so a panel session is not lost across restarts. Its folders are private (0700).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test, before, after } from 'node:test';

import * as e2e from '../lib/harness.mjs';

const PROFILE_ID = 'io.kavet.desktop.quenth';

let fx;
before(async () => { fx = await e2e.startFixture(); });
after(() => e2e.stopAll());

test('a panel cookie survives a restart', { timeout: 180000 }, async () => {
  const first = e2e.startProgram({ name: 'profile-first' });
  const load = await e2e.waitForLoad(fx, (r) => r.page === 'panel');
  await fx.pageEval('document.cookie = "kv_session=kept; Max-Age=86400; Path=/; Secure; SameSite=Lax"; document.cookie',
                    { client: load.client });
  const win = await first.window({ title: 'Quenth' });
  e2e.closeWindow(win.id);
  assert.deepEqual(await first.waitExit({ timeoutMs: 30000 }), { code: 0, signal: null }, first.stderrText);

  // The session cookie lives in the profile: its folders are the user's alone.
  const data = path.join(process.env.XDG_DATA_HOME, PROFILE_ID);
  const cache = path.join(process.env.XDG_CACHE_HOME, PROFILE_ID);
  assert.ok(fs.existsSync(path.join(data, 'cookies.sqlite')), 'the cookie store is in the data folder');
  for (const dir of [data, cache]) assert.equal((fs.statSync(dir).mode & 0o777).toString(8), '700', dir);
  // An earlier version left them open; the next start closes them again.
  for (const dir of [data, cache]) fs.chmodSync(dir, 0o755);

  const since = Date.now();
  const second = e2e.startProgram({ name: 'profile-second' });
  const request = await fx.waitForRequest(
    (r) => r.path === '/app/quenth' && r.time >= since,
    { what: 'the panel page request of the second start' });
  assert.match(String(request.headers.cookie || ''), /(^|; )kv_session=kept(;|$)/,
               `cookies on the second start: ${request.headers.cookie}`);
  for (const dir of [data, cache]) assert.equal((fs.statSync(dir).mode & 0o777).toString(8), '700', dir);
  await second.stop();
});
