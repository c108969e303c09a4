// A main loop that stalls for longer than the framework's 20 s wait, in the shipped program:
// the page asks kavet_signin_state (which reads the keyring on the main thread) while the
// Secret Service does not answer, so the main loop waits out D-Bus's 25 s. The watcher
// thread's address query gets no answer in time, but its window is still there: the watcher
// goes on and acts on a sign-out stamped after the stall.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { test, before, after } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../lib/harness.mjs';
import * as pc from '../lib/page-calls.mjs';
import * as si from '../lib/signin.mjs';

const WALL_LINE = "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";

let fx;
let app;
before(async () => {
  fx = await e2e.startFixture();
  const user = si.addUser(fx, 'user_stall');
  si.writeRecord({ userId: 'user_stall', refreshToken: user.refreshToken });
  app = e2e.startProgram({ name: 'signin-stall' });
  await si.waitForSigninLine(app, 'start: shared session \u2192 ticket hand-off');
});
after(() => e2e.stopAll());

function keyringPid() {
  const out = execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
                                     '/org/freedesktop/DBus', '--method',
                                     'org.freedesktop.DBus.GetConnectionUnixProcessID', 'org.freedesktop.secrets'],
                           { encoding: 'utf8', timeout: 10000 });
  return Number(out.match(/uint32 (\d+)/)[1]);
}

test('a 25 s main-loop stall only delays the signed-out watcher', { timeout: 120000 }, async () => {
  const page = await e2e.waitForLoad(fx, (r) => r.page === 'panel');
  const pid = keyringPid();
  process.kill(pid, 'SIGSTOP');
  let stalledFor;
  try {
    const started = Date.now();
    await pc.fire(fx, page, 'kavet_signin_state');
    // The main loop is busy in the keyring read until D-Bus gives up; the watcher waits 20 s
    // of it for an answer, then goes on.
    await sleep(27000);
    stalledFor = Date.now() - started;
  } finally {
    process.kill(pid, 'SIGCONT');
  }
  assert.ok(si.threadNames(app.pid).includes(si.WATCHER_THREAD), 'the watcher thread is still there');
  assert.equal(si.signinLines(app).filter((l) => l === WALL_LINE).length, 0);

  fs.writeFileSync(si.stampPath(), `${Math.max(Date.now(), si.readStamp() + 1)}\n`);
  await si.waitForSigninLine(app, WALL_LINE, { timeoutMs: 10000 });
  const back = await e2e.waitForLoad(fx, (r) => r.seq > page.seq && r.href === e2e.PANEL_URL, { timeoutMs: 10000 });
  assert.equal(back.href, e2e.PANEL_URL);
  assert.ok(stalledFor >= 25000);
  await app.stop();
});
