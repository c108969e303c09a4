// Signed out elsewhere, in the shipped program: a sign-out made by a second process reaches the
// running program through the stamp in the sign-in directory; its watcher thread (and gaining
// the focus) clears the cookies and sends the main window back to the panel address; closing
// the main window ends the watcher thread.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { test, before, after } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../lib/harness.mjs';
import * as si from '../lib/signin.mjs';

const WALL_LINE = "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";
// The program is started on an address of its own, which is then its panel address.
const PANEL = `${e2e.PANEL_ORIGIN}/app/quenth/signed?x=1`;

let fx;
let app;
let mainWin;
let signedIn;

before(async () => {
  fx = await e2e.startFixture();
  // Signed in by another app: the hand-off gives the main window its session cookie.
  const user = si.addUser(fx, 'user_elsewhere');
  si.writeRecord({ userId: 'user_elsewhere', refreshToken: user.refreshToken });
  app = e2e.startProgram({ name: 'signin-signout', args: [PANEL] });
  await si.waitForSigninLine(app, 'start: shared session \u2192 ticket hand-off');
  signedIn = await e2e.waitForLoad(fx, (r) => r.href === PANEL);
  mainWin = await app.window({ title: 'Quenth' });
});
after(() => e2e.stopAll());

const wallLines = () => si.signinLines(app).filter((l) => l === WALL_LINE).length;

function lastPanelRequest(since) {
  return fx.requests.filter((q) => q.path === new URL(PANEL).pathname && q.time >= since).at(-1);
}

// Writes a sign-out stamp as another app's sign-out would: greater than any before.
function stampSignOut() {
  const v = Math.max(Date.now(), si.readStamp() + 1);
  fs.writeFileSync(si.stampPath(), `${v}\n`);
  return v;
}

function focus(win) {
  execFileSync('xdotool', ['windowfocus', '--sync', String(win.id)], { timeout: 10000 });
}

test('--kavet-signout from a second process: the program clears its cookies and shows the panel address',
     { timeout: 120000 }, async () => {
  assert.ok(si.cookieOf(lastPanelRequest(0), si.SESSION_COOKIE), 'signed in to begin with');
  // Somewhere else on the panel, so that the way back is seen.
  const away = await e2e.navigate(fx, signedIn, `${e2e.PANEL_ORIGIN}/app/quenth/settings`,
                                  (r) => r.href.endsWith('/app/quenth/settings'));
  const record = si.readRecord();

  const out = await si.runProgramOnce(['--kavet-signout']);
  assert.deepEqual({ status: out.status, stdout: out.stdout },
                   { status: 0, stdout: 'shared sign-in: signed out (record removed)\n' }, out.stderr);
  const signedOutAt = Date.now();
  assert.deepEqual(si.signinCalls(fx, '/api/auth/logout').at(-1).body,
                   { everywhere: true, refreshToken: record.refresh_token });

  // The watcher's next tick (every 1.5 s) acts on the new stamp.
  await si.waitForSigninLine(app, WALL_LINE, { timeoutMs: 5000 });
  const back = await e2e.waitForLoad(fx, (r) => r.seq > away.seq, { timeoutMs: 10000 });
  assert.equal(back.href, PANEL, 'the panel address the program started on, not the built-in one');
  assert.equal(back.panelUrl, PANEL);
  const request = lastPanelRequest(signedOutAt);
  assert.equal(si.cookieOf(request, si.SESSION_COOKIE), null, `cookies sent: ${request.headers.cookie}`);
  e2e.screenshot('signed-out-elsewhere', { window: mainWin.id });

  // Once per stamp.
  await sleep(3200);
  assert.equal(wallLines(), 1);
  assert.ok(!fx.reports.some((r) => r.kind === 'load' && r.seq > back.seq), 'no further page load');
});

test('gaining the focus runs the check at once, between two ticks of the watcher', { timeout: 120000 }, async (t) => {
  // A second window to move the focus to and, in the next case, to keep the process alive.
  const page = fx.reports.filter((r) => r.kind === 'load' && r.href === PANEL).at(-1);
  await fx.pageEval(`window.__KV_SHELL__.core.invoke("kavet_open_window", ${JSON.stringify({ url: e2e.PANEL_URL, label: 'kavet-battle-2', title: 'side' })})`,
                    { client: page.client });
  const side = await app.window({ title: 'side' });
  focus(side);

  // Find the watcher's phase: a stamp written now is met by its next tick.
  const n = wallLines();
  stampSignOut();
  await si.waitForSigninLine(app, WALL_LINE, { timeoutMs: 5000 }).then(() => e2e.waitFor(() => wallLines() === n + 1));
  // Times are when the program's lines arrived, not when this test noticed them.
  const tick = si.signinLineTimes(app, WALL_LINE)[n];

  // Well before the next tick, a new stamp and the focus back on the main window.
  await sleep(Math.max(0, tick + 300 - Date.now()));
  stampSignOut();
  focus(mainWin);
  await e2e.waitFor(() => wallLines() === n + 2, { timeoutMs: 5000, intervalMs: 20, what: 'the focus reaction' });
  const reacted = si.signinLineTimes(app, WALL_LINE)[n + 1];
  t.diagnostic(`the focus reaction came ${reacted - tick} ms after the tick`);
  assert.ok(reacted - tick < 1300, `acted ${reacted - tick} ms after the last tick: that was the next tick, not the focus`);

  // Losing the focus does nothing.
  stampSignOut();
  focus(side);
  await sleep(100);
  assert.equal(wallLines(), n + 2);
  await e2e.waitFor(() => wallLines() === n + 3, { timeoutMs: 5000, what: 'the next tick' });
});

test('closing the main window ends the watcher thread; the process exits cleanly', { timeout: 120000 }, async () => {
  assert.ok(si.threadNames(app.pid).includes(si.WATCHER_THREAD), si.threadNames(app.pid).join(','));
  e2e.closeWindow(mainWin.id);
  await e2e.waitFor(() => !si.threadNames(app.pid).includes(si.WATCHER_THREAD),
                    { timeoutMs: 10000, what: 'the watcher thread to end' });
  assert.ok(app.alive, 'the panel window keeps the process running');

  const [side] = e2e.findWindows({ pid: app.pid });
  e2e.closeWindow(side.id);
  const { code, signal } = await app.waitExit({ timeoutMs: 30000 });
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.stderrText);
});
