// The start-up hand-off in the shipped program: a shared sign-in record left in the keyring by
// another desktop app becomes a one-time ticket for the panel's session page; every other case
// falls back to the panel's own sign-in with one log line that names why.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test, before, after } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../lib/harness.mjs';
import * as si from '../lib/signin.mjs';

let fx;
before(async () => { fx = await e2e.startFixture(); });
after(() => e2e.stopAll());

// Starts the program and waits for its one start-up line; the line without its prefix.
async function startAndWaitForHandoff(name, options = {}) {
  const app = e2e.startProgram({ name, ...options });
  const line = await si.waitForSigninLine(app, /^start: /);
  return { app, line };
}

const NEXT_PATH = new URL(e2e.PANEL_URL).pathname + new URL(e2e.PANEL_URL).search;

test('a record in the keyring opens the session page with a fresh ticket and renews the record',
     { timeout: 120000 }, async () => {
  const user = si.addUser(fx, 'user_42');
  const oldStamp = Date.now() - 60000;
  si.writeRecord({ userId: 'user_42', refreshToken: user.refreshToken, updatedAt: oldStamp });
  const since = Date.now();

  const { app, line } = await startAndWaitForHandoff('handoff-ok');
  assert.equal(line, 'start: shared session \u2192 ticket hand-off');

  // The server saw the refresh with the stored token, then a ticket request with the new
  // access token it had just handed out.
  const [refresh] = si.signinCalls(fx, '/api/auth/refresh');
  assert.deepEqual(refresh.body, { refreshToken: user.refreshToken });
  assert.equal(refresh.answer, 200);
  const [mint] = si.signinCalls(fx, '/api/sso/ticket');
  assert.equal(mint.authorization, `Bearer ${refresh.reply.token}`);
  assert.deepEqual(mint.body, { panel: 'tuvo-desktop' });
  assert.equal(mint.userAgent, 'KavetDesktop-Signin/0.1.0');

  // The main window opened the session page with that ticket and the panel's own path.
  const session = await fx.waitForRequest((q) => q.path === '/api/sso/session' && q.time >= since,
                                          { what: 'the session page request' });
  assert.equal(session.host, e2e.PANEL_HOST);
  const q = new URL(session.url, e2e.PANEL_ORIGIN).searchParams;
  assert.equal(q.get('ticket'), mint.reply.ticket);
  assert.equal(q.get('next'), NEXT_PATH);
  assert.ok(session.url.endsWith(`&next=${encodeURIComponent(NEXT_PATH)}`), session.url);

  // The session page set the cookie and sent the window on to the panel, which still sees the
  // panel address as its global, not the session page address.
  const panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel' && r.time >= since);
  assert.equal(panel.href, e2e.PANEL_URL);
  assert.equal(panel.panelUrl, e2e.PANEL_URL);
  const panelRequest = si.requestsTo(fx, '/app/quenth', { since }).at(-1);
  const sid = si.cookieOf(panelRequest, si.SESSION_COOKIE);
  assert.equal(si.signinState(fx).sessions.get(sid), 'user_42', 'the panel request carries the new session');

  const win = await app.window({ title: 'Quenth' });
  await sleep(800);
  e2e.screenshot('handoff-panel-signed-in', { window: win.id });

  // The keyring holds the renewed refresh token with a newer stamp.
  const record = si.readRecord();
  assert.equal(record.v, 1);
  assert.equal(record.user_id, 'user_42');
  assert.equal(record.refresh_token, refresh.reply.refreshToken);
  assert.notEqual(record.refresh_token, user.refreshToken);
  assert.ok(record.updated_at > oldStamp && record.updated_at >= since - 1000, JSON.stringify(record));
  assert.ok(!fs.existsSync(si.lockPath()), 'the device lock was released');

  // The watcher thread runs while shared sign-in is on.
  assert.ok(si.threadNames(app.pid).includes(si.WATCHER_THREAD), si.threadNames(app.pid).join(','));
  await app.stop();
});

test('a refresh answered 401 removes the record: "refused"', { timeout: 120000 }, async () => {
  si.writeRecord({ userId: 'user_gone', refreshToken: 'ref-revoked-on-the-server-0000' });
  const since = Date.now();
  const { app, line } = await startAndWaitForHandoff('handoff-refused');
  assert.equal(line, 'start: own sign-in (refused)');
  assert.equal(si.signinCalls(fx, '/api/auth/refresh').at(-1).answer, 401);
  assert.equal(si.readVaultText(), null, 'the record is gone');
  const panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel' && r.time >= since);
  assert.equal(panel.href, e2e.PANEL_URL);
  assert.equal(si.requestsTo(fx, '/api/sso/session', { since }).length, 0);
  await app.stop();
});

test('a server that cannot be reached leaves the record untouched: "offline"', { timeout: 120000 }, async () => {
  const user = si.addUser(fx, 'user_offline');
  const text = si.writeRecord({ userId: 'user_offline', refreshToken: user.refreshToken });
  await fx.close();
  try {
    const { app, line } = await startAndWaitForHandoff('handoff-offline');
    assert.equal(line, 'start: own sign-in (offline)');
    assert.equal(si.readVaultText(), text);
    await app.stop();
  } finally {
    await fx.listen({ cert: fs.readFileSync(process.env.E2E_SERVER_CERT),
                      key: fs.readFileSync(process.env.E2E_SERVER_KEY) });
  }
});

test('a refresh answered 500 is "offline" too, and the record stays', { timeout: 120000 }, async () => {
  const user = si.addUser(fx, 'user_flaky');
  const text = si.writeRecord({ userId: 'user_flaky', refreshToken: user.refreshToken });
  si.signinState(fx).failNext.set('/api/auth/refresh', { status: 500, times: 1 });
  const { app, line } = await startAndWaitForHandoff('handoff-500');
  assert.equal(line, 'start: own sign-in (offline)');
  assert.equal(si.readVaultText(), text);
  await app.stop();
});

// The refresh went through and the record was renewed; then the ticket request fails.
for (const [status, word, recordAfter] of [[403, 'refused', 'gone'], [500, 'offline', 'renewed']]) {
  test(`a ticket request answered ${status} after the renewal: "${word}", record ${recordAfter}`,
       { timeout: 120000 }, async () => {
    const user = si.addUser(fx, `user_ticket_${status}`);
    si.writeRecord({ userId: user.userId, refreshToken: user.refreshToken });
    si.signinState(fx).failNext.set('/api/sso/ticket', { status, times: 1 });
    const since = Date.now();
    const { app, line } = await startAndWaitForHandoff(`handoff-ticket-${status}`);
    assert.equal(line, `start: own sign-in (${word})`);
    const refresh = si.signinCalls(fx, '/api/auth/refresh').at(-1);
    if (recordAfter === 'gone') {
      assert.equal(si.readVaultText(), null);
    } else {
      assert.equal(si.readRecord().refresh_token, refresh.reply.refreshToken);
    }
    const panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel' && r.time >= since);
    assert.equal(panel.href, e2e.PANEL_URL);
    await app.stop();
  });
}

// Only a complete reply has a status: a refresh whose reply ends after its status line is no
// refusal, so the record that every app shares is not deleted for it.
for (const [what, raw] of [['after its status line', 'HTTP/1.1 401\r\n'],
                           ['in the middle of its headers', 'HTTP/1.1 401 Unauthorized\r\nContent-Ty']]) {
  test(`a refresh reply cut off ${what}: "offline", the record stays`, { timeout: 120000 }, async () => {
    const user = si.addUser(fx, 'user_cut');
    const text = si.writeRecord({ userId: 'user_cut', refreshToken: user.refreshToken });
    si.signinState(fx).failNext.set('/api/auth/refresh', { raw, times: 1 });
    const { app, line } = await startAndWaitForHandoff('handoff-cut-off');
    assert.equal(line, 'start: own sign-in (offline)');
    assert.equal(si.signinCalls(fx, '/api/auth/refresh').at(-1).answer, 'cut-off');
    assert.equal(si.readVaultText(), text);
    await app.stop();
  });
}

test('an empty keyring: "no-record"', { timeout: 120000 }, async () => {
  si.deleteVault();
  const calls = si.signinCalls(fx).length;
  const { app, line } = await startAndWaitForHandoff('handoff-empty');
  assert.equal(line, 'start: own sign-in (no-record)');
  assert.equal(si.signinCalls(fx).length, calls, 'no request was sent');
  await app.stop();
});

test('another process holding the device lock: "busy" after the 3 s wait', { timeout: 120000 }, async () => {
  const user = si.addUser(fx, 'user_busy');
  const text = si.writeRecord({ userId: 'user_busy', refreshToken: user.refreshToken });
  const calls = si.signinCalls(fx).length;
  const lock = si.holdDeviceLock();
  try {
    const started = Date.now();
    const { app, line } = await startAndWaitForHandoff('handoff-busy');
    const waited = Date.now() - started;
    assert.equal(line, 'start: own sign-in (busy)');
    assert.ok(waited >= 2900, `the line came after ${waited} ms, before the lock's time-out`);
    assert.ok(fs.existsSync(si.lockPath()), "the other process's lock is left alone");
    assert.equal(si.readVaultText(), text);
    assert.equal(si.signinCalls(fx).length, calls, 'no request was sent');
    await app.stop();
  } finally {
    lock.release();
  }
});

test('KAVET_SHARED_SIGNIN=0: "start: off", no watcher thread and no reaction to a sign-out stamp',
     { timeout: 120000 }, async () => {
  const user = si.addUser(fx, 'user_off');
  si.writeRecord({ userId: 'user_off', refreshToken: user.refreshToken });
  const calls = si.signinCalls(fx).length;
  const since = Date.now();
  const { app, line } = await startAndWaitForHandoff('handoff-off', { env: { KAVET_SHARED_SIGNIN: '0' } });
  assert.equal(line, 'start: off');
  const panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel' && r.time >= since);
  assert.equal(panel.href, e2e.PANEL_URL);
  assert.equal(si.signinCalls(fx).length, calls, 'the record was not used');

  const threads = si.threadNames(app.pid);
  assert.ok(!threads.includes(si.WATCHER_THREAD), threads.join(','));
  // A sign-out stamped now goes unnoticed: no line, no new page load.
  fs.writeFileSync(si.stampPath(), `${Date.now() + 1000}\n`);
  await sleep(3500);
  assert.deepEqual(si.signinLines(app), ['start: off']);
  assert.ok(!fx.reports.some((r) => r.kind === 'load' && r.seq > panel.seq), 'no further page load');
  await app.stop();
});
