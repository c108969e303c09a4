// The shipped program under Xvfb: its main window appears with the English title (LANG=C) and
// the inner size 1280 x 800, and the process keeps running until that window is closed.
import assert from 'node:assert/strict';
import { test, before, after } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../lib/harness.mjs';

let fx;
before(async () => { fx = await e2e.startFixture(); });
after(() => e2e.stopAll());

test('main window: title, inner size, runs until closed', { timeout: 180000 }, async () => {
  const app = e2e.startProgram({ name: 'smoke' });
  const win = await app.window({ title: 'Quenth' });
  assert.equal(e2e.windowTitle(win.id), 'Quenth');
  assert.equal(win.width, 1280, `inner width of ${JSON.stringify(win)}`);
  assert.equal(win.height, 800, `inner height of ${JSON.stringify(win)}`);

  // It settles on the panel and stays up: nothing but the user's close ends it.
  await e2e.waitForLoad(fx, (r) => r.page === 'panel');
  await sleep(3000);
  assert.ok(app.alive, `the program ended on its own: ${app.exitCode}/${app.exitSignal}\n${app.stderrText}`);
  assert.equal(e2e.findWindows({ pid: app.pid }).length, 1, 'exactly one visible window');

  e2e.closeWindow(win.id);
  const { code, signal } = await app.waitExit({ timeoutMs: 30000 });
  assert.deepEqual({ code, signal }, { code: 0, signal: null }, app.stderrText);
});
