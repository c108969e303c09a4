// The access decision in the real program: which frames, windows and origins may call commands.
// The decision follows the calling frame's own origin, so a permitted page cannot lend its rights
// to a frame of another site, and windows are told apart by their labels.
import assert from 'node:assert/strict';
import { test, before, after } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../lib/harness.mjs';
import { invoke, addFrame, sandboxedCall, openWindow, door, refused, resolved, rejected } from '../lib/acl.mjs';

let fx;
let app;
let panel;

before(async () => {
  fx = await e2e.startFixture();
  app = e2e.startProgram({ name: 'acl' });
  panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel');
});
after(() => e2e.stopAll());

const frameUrl = (host, tag) => `https://${host}/e2e-acl/frame?tag=${tag}`;

test('a frame of a foreign site inside the panel page is refused; the page itself is served',
     { timeout: 90000 }, async () => {
  for (const host of ['evil.example', 'panel.evil.example', e2e.BASE_DOMAIN]) {
    const frame = await addFrame(fx, panel.client, frameUrl(host, 'foreign'));
    assert.equal(frame.host, host);
    assert.equal(frame.isTop, false);
    assert.equal(frame.shellType, 'object', 'the channel script is in every frame');
    for (const cmd of ['kavet_app_ready', 'tts_available', 'plugin:app|name', 'plugin:event|emit']) {
      assert.deepEqual(await invoke(fx, frame.client, cmd, { event: 'x' }), refused(cmd), `${cmd} from ${host}`);
    }
    // In between, the panel page's own calls still pass.
    assert.deepEqual(await invoke(fx, panel.client, 'kavet_app_ready'), resolved(null));
  }
  await sleep(500);
  const win = await app.window({ title: 'Quenth' });
  e2e.screenshot('acl-panel-with-frames', { window: win.id });
});

test('a frame of the panel host on another port is refused', { timeout: 60000 }, async () => {
  const other = await door(fx, { port: 8443, tls: true });
  try {
    const frame = await addFrame(fx, panel.client, `https://${e2e.PANEL_HOST}:8443/e2e-acl/frame?tag=port`);
    assert.equal(frame.host, e2e.PANEL_HOST);
    assert.deepEqual(await invoke(fx, frame.client, 'plugin:app|name'), refused('plugin:app|name'));
  } finally {
    await other.stop();
  }
});

test('a frame of another subdomain of the platform passes the table', { timeout: 60000 }, async (t) => {
  for (const host of [`other.${e2e.BASE_DOMAIN}`, e2e.SIBLING_HOST]) {
    const frame = await addFrame(fx, panel.client, frameUrl(host, 'platform'));
    const tts = await invoke(fx, frame.client, 'tts_available');
    assert.equal(tts.ok, true, `${host}: ${JSON.stringify(tts)}`);
    assert.equal(typeof tts.value, 'boolean');
    assert.deepEqual(await invoke(fx, frame.client, 'plugin:app|name'), resolved('Kavet-quenth'));
    // Still no setter: the table is the same for every permitted origin.
    assert.deepEqual(await invoke(fx, frame.client, 'plugin:window|set_size'), refused('plugin:window|set_size'));
    // The app-page rule looks at the window's own address (the panel), not at the frame.
    const ready = await invoke(fx, frame.client, 'kavet_app_ready');
    t.diagnostic(`kavet_app_ready from a frame of ${host} in the main window: ${JSON.stringify(ready)}`);
    assert.notDeepEqual(ready, refused('kavet_app_ready'));
  }
});

test('a sandboxed frame (opaque origin) is refused, even one of the panel host', { timeout: 60000 }, async () => {
  for (const host of [e2e.PANEL_HOST, 'evil.example']) {
    const got = await sandboxedCall(fx, panel.client, host, 'kavet_app_ready');
    assert.equal(got.origin, 'null');
    assert.deepEqual({ ok: got.ok, error: got.error }, refused('kavet_app_ready'), `sandboxed frame of ${host}`);
  }
});

test('a page in a kavet-game window is refused; kavet-battle-* and private-* windows are allowed',
     { timeout: 90000 }, async () => {
  const game = await openWindow(fx, panel.client,
                                { url: `${e2e.PANEL_ORIGIN}/app/quenth?win=game`, label: 'kavet-game' });
  assert.deepEqual(game.call, resolved(null));
  assert.equal(game.load.page, 'panel');
  for (const cmd of ['kavet_app_ready', 'kavet_signin_state', 'tts_available', 'plugin:app|name',
                     'plugin:event|listen']) {
    assert.deepEqual(await invoke(fx, game.load.client, cmd, { event: 'x', handler: 1 }), refused(cmd), `${cmd} from kavet-game`);
  }

  for (const label of ['kavet-battle-7', 'private-x']) {
    const w = await openWindow(fx, panel.client, { url: `${e2e.PANEL_ORIGIN}/app/quenth?win=${label}`, label });
    assert.deepEqual(w.call, resolved(null));
    assert.deepEqual(await invoke(fx, w.load.client, 'plugin:app|name'), resolved('Kavet-quenth'), label);
    assert.deepEqual(await invoke(fx, w.load.client, 'plugin:window|title'), resolved('کاوت'), label);
    // Allowed by the table, but only the main window is the application's own page.
    assert.deepEqual(await invoke(fx, w.load.client, 'kavet_app_ready'),
                     rejected('ready: not the application\'s own page'), label);
  }
  const all = await invoke(fx, panel.client, 'plugin:window|get_all_windows');
  assert.deepEqual([...all.value].sort(), ['kavet-battle-7', 'kavet-game', 'main', 'private-x']);
});

test('a top-level page of another site in the main window is refused', { timeout: 90000 }, async () => {
  const target = 'https://evil.example/e2e-acl/frame?tag=top';
  const page = await e2e.navigate(fx, panel, target, (r) => r.href === target);
  assert.equal(page.isTop, true);
  for (const cmd of ['kavet_app_ready', 'plugin:window|title', 'kavet_window_ctl']) {
    assert.deepEqual(await invoke(fx, page.client, cmd, { op: 'maximize' }), refused(cmd), `${cmd} from evil.example`);
  }
  panel = await e2e.navigate(fx, page, e2e.PANEL_URL, (r) => r.href === e2e.PANEL_URL);
  // kavet_window_ctl never ran.
  assert.deepEqual(await invoke(fx, panel.client, 'plugin:window|is_maximized'), resolved(false));
});

test('a page on plain http of the panel host is refused', { timeout: 90000 }, async () => {
  const http = await door(fx);
  try {
    const target = `http://${e2e.PANEL_HOST}/app/quenth?via=http`;
    const page = await e2e.navigate(fx, panel, target, (r) => r.href === target);
    assert.equal(page.shellType, 'object');
    for (const cmd of ['kavet_app_ready', 'plugin:app|name', 'tts_available']) {
      assert.deepEqual(await invoke(fx, page.client, cmd), refused(cmd), `${cmd} from http`);
    }
    // Back on https, the same window is served again.
    const back = await e2e.navigate(fx, page, e2e.PANEL_URL, (r) => r.href === e2e.PANEL_URL);
    assert.deepEqual(await invoke(fx, back.client, 'kavet_app_ready'), resolved(null));
    panel = back;
  } finally {
    await http.stop();
  }
});
