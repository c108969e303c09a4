// The main window on the fixture panel: the page globals the program injects, and the scope
// guard bringing the main window back from the platform's launcher page.
import assert from 'node:assert/strict';
import { test, before, after } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../lib/harness.mjs';

let fx;
let app;

before(async () => {
  fx = await e2e.startFixture();
  // A page of the panel's that is no launcher (an HTTP error would show the offline page instead).
  fx.route('GET', '/api/health', fx.page('health', { title: 'fixture health' }));
  app = e2e.startProgram({ name: 'main-window' });
});
after(() => e2e.stopAll());

const pick = (r, keys) => Object.fromEntries(keys.map((k) => [k, r[k]]));

// The page the main window shows now (the newest load report), brought back to the panel first
// when an earlier case left it elsewhere.
async function current() {
  const last = await e2e.waitForLoad(fx, () => true);
  const newest = fx.reports.filter((r) => r.kind === 'load').at(-1) || last;
  if (newest.page === 'panel') return newest;
  return e2e.navigate(fx, newest, e2e.PANEL_URL, (r) => r.page === 'panel');
}

// Navigates the main window and returns the first load report after it, with a fresh bounce
// record so that the guard's loop limit never hides a result.
async function navigate(target, predicate) {
  const from = await current();
  await fx.pageEval("sessionStorage.removeItem('kavet.scope.bounce')", { client: from.client });
  return e2e.navigate(fx, from, target, predicate);
}

test('opens the panel address with the page globals', { timeout: 120000 }, async () => {
  const panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel');
  // What a person would see: the fixture panel in the main window.
  const win = await app.window({ title: 'Quenth' });
  await sleep(1000); // let the first paint land
  e2e.screenshot('main-window-panel', { window: win.id });

  const keys = ['href', 'host', 'panelUrl', 'bootLang', 'desktop', 'bridgeInstalled', 'scopeGuard',
                'scopeTargetType', 'shellType', 'isTop'];
  assert.deepEqual(pick(panel, keys), {
    href: e2e.PANEL_URL,
    host: e2e.PANEL_HOST,
    panelUrl: e2e.PANEL_URL,
    bootLang: '',
    desktop: true,
    bridgeInstalled: true,
    scopeGuard: true,
    scopeTargetType: 'function',
    shellType: 'object',
    isTop: true,
  });
});

for (const launcher of ['/', '/index.html', '/home']) {
  test(`the launcher page ${launcher} sends the main window back to the panel`, { timeout: 120000 }, async () => {
    const start = Date.now();
    const back = await navigate(launcher, (r) => r.page === 'panel');
    assert.deepEqual(pick(back, ['href', 'panelUrl']), { href: e2e.PANEL_URL, panelUrl: e2e.PANEL_URL });
    assert.ok(fx.requests.some((q) => q.path === launcher && q.host === e2e.PANEL_HOST && q.time >= start),
              `the launcher page ${launcher} was loaded on the way`);
  });
}

for (const target of ['/?next=%2Fapp%2Fquenth', '/home?next=x', '/api/health']) {
  test(`the path ${target} stays`, { timeout: 120000 }, async () => {
    const landed = await navigate(target);
    assert.equal(landed.href, new URL(target, e2e.PANEL_ORIGIN).href);
    // Give a wrong bounce time to happen, then ask the page where it is.
    await sleep(3000);
    assert.equal(await fx.pageEval('location.href', { client: landed.client }), landed.href);
    assert.ok(!fx.reports.some((r) => r.seq > landed.seq && r.kind === 'load'),
              `no further page load after ${target}`);
  });
}
