// A locked keyring in the shipped program (locked over D-Bus, as a screen lock would): the
// record is there but cannot be read, which is never "no record". The start-up hand-off and
// the sign-out work under the device lock, so they offer no unlock prompt (nobody could
// answer it in time): the hand-off says "no-vault" and sends nothing; the one-shot sign-out
// fails with no-vault, sends no logout and stamps nothing. The one-shot state mode offers
// the prompt; dismissed, it says "signed out". The collection stays locked to the end.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test, before, after } from 'node:test';

import * as e2e from '../lib/harness.mjs';
import * as si from '../lib/signin.mjs';

let fx;
let user;
before(async () => {
  fx = await e2e.startFixture();
  user = si.addUser(fx, 'user_locked');
  si.writeRecord({ userId: 'user_locked', refreshToken: user.refreshToken });
  si.lockKeyring();
});
after(() => e2e.stopAll());

test('the vault tool cannot read the locked entry either', () => {
  const r = si.vaultRead();
  assert.equal(r.status, 1, `status ${r.status}: ${r.stdout}${r.stderr}`);
});

test('start-up with a locked keyring: "no-vault", the panel\'s own sign-in', { timeout: 120000 }, async () => {
  const since = Date.now();
  const app = e2e.startProgram({ name: 'locked-handoff' });
  const line = await si.waitForSigninLine(app, /^start: /);
  assert.equal(line, 'start: own sign-in (no-vault)');
  const panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel' && r.time >= since);
  assert.equal(panel.href, e2e.PANEL_URL);
  assert.equal(si.signinCalls(fx).length, 0, 'no request was sent');
  assert.ok(!fs.existsSync(si.lockPath()), 'the device lock was released');
  await app.stop();
});

test('--kavet-signin-state with a locked keyring and the unlock prompt dismissed: "signed out", exit 0',
     { timeout: 60000 }, async () => {
  const running = si.runProgramOnce(['--kavet-signin-state']);
  await si.dismissUnlockPrompt();
  const out = await running;
  assert.equal(out.status, 0, out.stderr);
  assert.equal(out.stdout, 'shared sign-in: signed out\n');
});

test('--kavet-signout with a locked keyring: "sign-out failed (no-vault)", exit 2, nothing sent or stamped',
     { timeout: 60000 }, async () => {
  const stampBefore = si.readStamp();
  const out = await si.runProgramOnce(['--kavet-signout']);
  assert.equal(out.status, 2, out.stdout);
  assert.equal(out.stdout, '');
  assert.equal(out.stderr, 'shared sign-in: sign-out failed (no-vault)\n');
  assert.equal(si.signinCalls(fx, '/api/auth/logout').length, 0, 'no logout was sent');
  assert.equal(si.readStamp(), stampBefore, 'no sign-out was stamped');
  assert.ok(!fs.existsSync(si.lockPath()), 'the device lock was released');
});
