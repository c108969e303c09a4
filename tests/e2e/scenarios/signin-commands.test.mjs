// The sign-in commands as the panel page calls them in the shipped program: mint and share write
// the shared record (which the program's own one-shot state mode then sees from outside), forget
// here signs out everywhere and clears this app's cookies, and a window that is not the app
// page is refused before any job starts.
import assert from 'node:assert/strict';
import { test, before, after } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../lib/harness.mjs';
import * as si from '../lib/signin.mjs';

let fx;
let app;

before(async () => {
  fx = await e2e.startFixture();
  si.deleteVault();
  app = e2e.startProgram({ name: 'signin-commands' });
  await si.waitForSigninLine(app, 'start: own sign-in (no-record)');
});
after(() => e2e.stopAll());

// Pages loaded in other windows than the main one.
const notMain = new Set();

// The newest page the main window shows, brought back to `target` when it is elsewhere.
async function mainPage(target = e2e.PANEL_URL) {
  await e2e.waitForLoad(fx, (r) => r.page === 'panel');
  const newest = fx.reports.filter((r) => r.kind === 'load' && r.isTop && !notMain.has(r.client)).at(-1);
  if (newest.href === target) return newest;
  return e2e.navigate(fx, newest, target, (r) => r.href === target);
}

const invokeJs = (cmd, args) => `window.__KV_SHELL__.core.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})`;

// The page's answer: {ok: true, value} or {ok: false, error}.
async function invoke(page, cmd, args = {}) {
  try {
    return { ok: true, value: await fx.pageEval(invokeJs(cmd, args), { client: page.client }) };
  } catch (e) {
    if (e.pageError === undefined) throw e;
    return { ok: false, error: e.pageError };
  }
}

test('the page mints a shared record; the one-shot state mode then says "signed in"', { timeout: 120000 }, async () => {
  const page = await mainPage();
  assert.deepEqual(await invoke(page, 'kavet_signin_state'), { ok: true, value: { signed_in: false } });
  assert.equal((await si.runProgramOnce(['--kavet-signin-state'])).stdout, 'shared sign-in: signed out\n');

  const user = si.addUser(fx, 'user_mint');
  assert.deepEqual(await invoke(page, 'kavet_signin_mint', { access: user.access }), { ok: true, value: true });
  await si.waitForSigninLine(app, 'mint: shared record written');

  // A ticket for that access token, redeemed for a session whose refresh token is now shared.
  const [mint] = si.signinCalls(fx, '/api/sso/ticket');
  assert.equal(mint.authorization, `Bearer ${user.access}`);
  const [redeem] = si.signinCalls(fx, '/api/sso/client-session');
  assert.deepEqual(redeem.body, { ticket: mint.reply.ticket });
  const record = si.readRecord();
  assert.equal(record.user_id, 'user_mint');
  assert.equal(record.refresh_token, redeem.reply.refreshToken);

  assert.deepEqual(await invoke(page, 'kavet_signin_state'), { ok: true, value: { signed_in: true } });
  const outside = await si.runProgramOnce(['--kavet-signin-state']);
  assert.deepEqual({ status: outside.status, stdout: outside.stdout },
                   { status: 0, stdout: 'shared sign-in: signed in\n' }, outside.stderr);

  // An access token the server does not know: refused, and the record stays.
  assert.deepEqual(await invoke(page, 'kavet_signin_mint', { access: 'acc-unknown' }), { ok: false, error: 'refused' });
  await si.waitForSigninLine(app, 'mint: refused');
  assert.deepEqual(await invoke(page, 'kavet_signin_mint', { access: ' \t ' }), { ok: false, error: 'bad-token' });
  assert.equal(si.readRecord().refresh_token, record.refresh_token);
});

test('the page shares a ticket minted by another app; a used ticket is refused', { timeout: 120000 }, async () => {
  const page = await mainPage();
  const ticket = si.issueTicket(fx, 'user_share');
  assert.deepEqual(await invoke(page, 'kavet_signin_share', { ticket }), { ok: true, value: true });
  await si.waitForSigninLine(app, 'adopt: shared record written');
  const redeem = si.signinCalls(fx, '/api/sso/client-session').at(-1);
  assert.deepEqual(redeem.body, { ticket });
  assert.equal(si.readRecord().user_id, 'user_share');
  assert.equal(si.readRecord().refresh_token, redeem.reply.refreshToken);

  assert.deepEqual(await invoke(page, 'kavet_signin_share', { ticket }), { ok: false, error: 'refused' });
  assert.deepEqual(await invoke(page, 'kavet_signin_share', {}),
                   { ok: false, error: 'invalid args `ticket` for command `kavet_signin_share`: command kavet_signin_share missing required key ticket' });
});

test('a window that is not the app page gets "no" and starts no job', { timeout: 120000 }, async () => {
  const user = si.addUser(fx, 'user_foreign');
  const record = si.readVaultText();

  // The main window on the sibling site: let in by the capability, refused by the commands.
  const from = await mainPage();
  const sibling = `https://${e2e.SIBLING_HOST}/app/quenth`;
  const there = await e2e.navigate(fx, from, sibling, (r) => r.href === sibling);
  // A panel window of its own, on the panel's host but not labelled main.
  const opened = await invoke(there, 'kavet_open_window', { url: e2e.PANEL_URL, label: 'kavet-battle-1' });
  assert.deepEqual(opened, { ok: true, value: null });
  const side = await e2e.waitForLoad(fx, (r) => r.page === 'panel' && r.seq > there.seq);
  notMain.add(side.client);

  const calls = si.signinCalls(fx).length;
  const lines = si.signinLines(app).length;
  for (const page of [there, side]) {
    for (const [cmd, args] of [['kavet_signin_mint', { access: user.access }], ['kavet_signin_share', { ticket: 'tkt-not-looked-at-000' }],
                               ['kavet_signin_state', {}], ['kavet_signin_forget_here', {}]]) {
      assert.deepEqual(await invoke(page, cmd, args), { ok: false, error: 'no' }, `${cmd} from ${page.href}`);
    }
  }
  await sleep(500);
  assert.equal(si.signinCalls(fx).length, calls, 'no request reached the server');
  assert.deepEqual(si.signinLines(app).slice(lines), [], 'no job wrote a line');
  assert.equal(si.readVaultText(), record, 'the record is unchanged');

  // Closed after the answer has gone out, so the eval does not wait for a page that is gone.
  await fx.pageEval(`setTimeout(() => ${invokeJs('kavet_window_ctl', { op: 'close' })}, 20), true`, { client: side.client });
  await e2e.waitFor(() => e2e.findWindows({ pid: app.pid }).length === 1, { what: 'the panel window to close' });
  await mainPage();
});

test('forget here signs out everywhere, clears the cookies and returns to the panel address; ' +
     "this app's watcher leaves its own stamp alone", { timeout: 120000 }, async () => {
  // A signed-in panel: the session page gives the main window its cookie.
  const deep = `${e2e.PANEL_ORIGIN}/app/quenth/deep?view=1`;
  const from = await mainPage();
  const ticket = si.issueTicket(fx, 'user_share');
  const sessionUrl = `${e2e.PANEL_ORIGIN}/api/sso/session?ticket=${ticket}&next=${encodeURIComponent('/app/quenth/deep?view=1')}`;
  const signedIn = await e2e.navigate(fx, from, sessionUrl, (r) => r.href === deep);
  const sid = si.cookieOf(si.requestsTo(fx, '/app/quenth/deep').at(-1), si.SESSION_COOKIE);
  assert.ok(sid, 'the page request carries the session cookie');
  const record = si.readRecord();
  const stampBefore = si.readStamp();
  const lines = si.signinLines(app).length;

  // The answer goes out by beacon: the page is navigated away right after the command replies.
  await fx.pageEval(`(${invokeJs('kavet_signin_forget_here', {})}.then(
      (v) => ({ kind: 'forget-here', ok: true, value: v }), (e) => ({ kind: 'forget-here', ok: false, error: String(e) }))
    .then((r) => navigator.sendBeacon('/report', new Blob([JSON.stringify(Object.assign(r, { client: fixture.client }))],
                                                       { type: 'application/json' }))), true)`,
                    { client: signedIn.client });
  const answer = await fx.waitForReport((r) => r.kind === 'forget-here' && r.client === signedIn.client);
  assert.deepEqual({ ok: answer.ok, value: answer.value }, { ok: true, value: true });

  // Back on the built-in panel address, and that request came without the cookie.
  const back = await e2e.waitForLoad(fx, (r) => r.page === 'panel' && r.seq > signedIn.seq && r.href === e2e.PANEL_URL);
  const request = si.requestsTo(fx, '/app/quenth').filter((q) => q.time <= back.time).at(-1);
  assert.equal(si.cookieOf(request, si.SESSION_COOKIE), null, `cookies of the next request: ${request.headers.cookie}`);

  // Signed out everywhere: the server logout with the shared token, the record gone, a new stamp.
  const logout = si.signinCalls(fx, '/api/auth/logout').at(-1);
  assert.deepEqual(logout.body, { everywhere: true, refreshToken: record.refresh_token });
  assert.equal(si.readVaultText(), null);
  assert.ok(si.readStamp() > stampBefore, `stamp ${si.readStamp()} after ${stampBefore}`);
  assert.deepEqual(si.signinLines(app).slice(lines),
                   ['forget: record removed', 'forget: this app clears its cookies now']);

  // Two watcher ticks later nothing more has happened: the stamp was this app's own.
  await sleep(3500);
  assert.deepEqual(si.signinLines(app).slice(lines),
                   ['forget: record removed', 'forget: this app clears its cookies now']);
  assert.ok(!fx.reports.some((r) => r.kind === 'load' && r.seq > back.seq), 'no further page load');
  assert.equal((await si.runProgramOnce(['--kavet-signin-state'])).stdout, 'shared sign-in: signed out\n');

  const win = await app.window({ title: 'Quenth' });
  e2e.screenshot('forget-here-back-on-panel', { window: win.id });
});
