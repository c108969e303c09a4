// Panel windows and window control from a panel page, seen on the X side: a panel window
// appears with its title and inner size, the window operations reach the X window (size and
// position, decorations, the maximise and full-screen requests to the window manager, focus,
// close), and kavet_open_app_window starts a second copy of the program on the given address.
//
// Xvfb has no window manager: maximise and full screen change nothing on the window, so what is
// checked is the request the program sent for them (a _NET_WM_STATE client message to the root
// window, lib/x11-watch.mjs).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test, before, after } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../lib/harness.mjs';
import { call, fire, focusedWindow, motifDecorations, waitForPage, windowName, windowPid, windowsTitled } from '../lib/page-calls.mjs';
import { X11Watch } from '../lib/x11-watch.mjs';

const SCREEN = { width: 1600, height: 1000 }; // run-in-sandbox's Xvfb screen
const BATTLE_URL = `${e2e.PANEL_ORIGIN}/app/battle?w=1`;
const DEFAULT_TITLE = 'کاوت';

let fx;
let app;
let xw;
let panel;      // the main window's panel page
let mainWin;    // its X window
let battle;     // the load report of the kavet-battle-1 window's page
let battleWin;  // its X window

before(async () => {
  fx = await e2e.startFixture();
  xw = await X11Watch.open();
  app = e2e.startProgram({ name: 'windows' });
  panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel');
  mainWin = await app.window({ title: 'Quenth' });
});
after(async () => {
  xw?.close();
  await e2e.stopAll();
});

// Inner size of a window once it has reached the given one (X applies a resize a little later).
async function sizeBecomes(id, width, height, what) {
  return e2e.waitFor(() => {
    const w = e2e.windowInfo(id);
    return w && w.width === width && w.height === height ? w : null;
  }, { timeoutMs: 8000, what: `${what}: ${width} x ${height} (now ${JSON.stringify(e2e.windowInfo(id))})` });
}

function centred(width, height) {
  return { x: Math.trunc((SCREEN.width - width) / 2), y: Math.trunc((SCREEN.height - height) / 2) };
}

async function windowCtl(args) {
  return call(fx, battle, 'kavet_window_ctl', args);
}

test('kavet_open_window opens a panel window with its label, title, size and page scripts', { timeout: 90000 }, async () => {
  const r = await call(fx, panel, 'kavet_open_window',
                       { url: BATTLE_URL, label: 'kavet-battle-1', title: 'Battle one', width: 900, height: 600 });
  assert.deepEqual(r, { ok: null });
  battle = await waitForPage(fx, (q) => q.href === BATTLE_URL);
  // The panel-window scripts: the built-in panel address, not the window's own address.
  assert.deepEqual({ panelUrl: battle.panelUrl, desktop: battle.desktop, bridge: battle.bridgeInstalled, top: battle.isTop },
                   { panelUrl: e2e.PANEL_URL, desktop: true, bridge: true, top: true });
  battleWin = await app.window({ title: 'Battle one' });
  assert.equal(windowName(battleWin.id), 'Battle one');
  assert.deepEqual({ width: battleWin.width, height: battleWin.height }, { width: 900, height: 600 });
  assert.equal(windowPid(battleWin.id), app.pid, 'the panel window belongs to the program itself');
  assert.equal(focusedWindow(), battleWin.id, 'the new window has the focus');
  await sleep(800); // let the first paint land
  const shot = e2e.screenshot('windows-panel-window');
  assert.ok(fs.statSync(shot).size > 0);
});

test('the same label, once sanitised, only brings the window forward', { timeout: 60000 }, async () => {
  assert.deepEqual(await call(fx, panel, 'kavet_window_ctl', { op: 'front' }), { ok: null });
  await e2e.waitFor(() => focusedWindow() === mainWin.id, { timeoutMs: 5000, what: 'the focus on the main window' });
  const since = fx.reports.at(-1).seq;
  const r = await call(fx, panel, 'kavet_open_window',
                       { url: `${e2e.PANEL_ORIGIN}/app/battle?w=again`, label: ' kavet-battle-1!', title: 'Other', width: 500 });
  assert.deepEqual(r, { ok: null });
  await e2e.waitFor(() => focusedWindow() === battleWin.id, { timeoutMs: 5000, what: 'the focus back on the panel window' });
  await sleep(1500);
  assert.deepEqual(e2e.findWindows({ pid: app.pid }).map((w) => w.id).sort(), [mainWin.id, battleWin.id].sort());
  assert.equal(windowName(battleWin.id), 'Battle one');
  assert.equal(e2e.windowInfo(battleWin.id).width, 900);
  assert.ok(!fx.reports.some((q) => q.seq > since && q.kind === 'load'), 'no page was loaded');
});

test('without label or title: "kavet-game" titled کاوت, at least 480 wide, opened once', { timeout: 60000 }, async () => {
  const url = `${e2e.PANEL_ORIGIN}/app/game?n=1`;
  assert.deepEqual(await call(fx, panel, 'kavet_open_window', { url, width: 100 }), { ok: null });
  await waitForPage(fx, (q) => q.href === url);
  // Found by _NET_WM_NAME: xwininfo does not show a title outside Latin-1 as it is.
  const [game] = await e2e.waitFor(() => {
    const found = windowsTitled(DEFAULT_TITLE);
    return found.length ? found : null;
  }, { timeoutMs: 30000, what: `a window titled ${DEFAULT_TITLE}` });
  assert.equal(windowPid(game.id), app.pid);
  assert.deepEqual({ width: game.width, height: game.height }, { width: 480, height: 800 });

  // An empty label and one of punctuation only are the default label too.
  for (const label of ['', '!?* ']) {
    assert.deepEqual(await call(fx, panel, 'kavet_open_window', { url: `${e2e.PANEL_ORIGIN}/app/game?n=2`, label }),
                     { ok: null });
  }
  await sleep(1500);
  assert.equal(windowsTitled(DEFAULT_TITLE).length, 1, 'one kavet-game window');
  assert.ok(!fx.reports.some((q) => q.kind === 'load' && q.href.includes('n=2')), 'the second address was not loaded');
  e2e.closeWindow(game.id);
  await e2e.waitFor(() => windowsTitled(DEFAULT_TITLE).length === 0, { timeoutMs: 10000, what: 'the game window to close' });
});

test('refused addresses and unknown ops', { timeout: 60000 }, async () => {
  const cases = [
    ['kavet_open_window', { url: `http://${e2e.PANEL_HOST}/app/battle` }, 'kavet_open_window: foreign host refused'],
    ['kavet_open_window', { url: `https://${e2e.SIBLING_HOST}/app/battle` }, 'kavet_open_window: foreign host refused'],
    ['kavet_open_window', { url: 'https://evil.example/app/battle', label: 'kavet-battle-9' }, 'kavet_open_window: foreign host refused'],
    ['kavet_open_window', { url: '/app/battle' }, 'kavet_open_window: bad address'],
    ['kavet_window_ctl', { op: 'Size' }, 'kavet_window_ctl: unknown op'],
    ['kavet_window_ctl', { op: ' size' }, 'kavet_window_ctl: unknown op'],
    ['kavet_window_ctl', { op: 'minimize' }, 'kavet_window_ctl: unknown op'],
  ];
  const got = [];
  for (const [cmd, args] of cases) got.push((await call(fx, battle, cmd, args)).err);
  assert.deepEqual(got, cases.map((c) => c[2]));
  assert.equal(e2e.findWindows({ pid: app.pid }).length, 2, 'no window was opened');
});

test('"size" sets the clamped inner size', { timeout: 60000 }, async () => {
  const steps = [
    [{ op: 'size', width: 1000, height: 700 }, 1000, 700],
    [{ op: 'size', width: 100, height: 10000 }, 320, 4320],
    [{ op: 'size', width: null }, 1280, 800],
    [{ op: 'size', width: 800.4, height: 600, extra: 'ignored' }, 800, 600],
  ];
  for (const [args, w, h] of steps) {
    assert.deepEqual(await windowCtl(args), { ok: null }, JSON.stringify(args));
    await sizeBecomes(battleWin.id, w, h, JSON.stringify(args));
  }
});

// Centring right after "size" uses the size just asked for, not the one the window had.
test('"size" centres the window at its new size', { timeout: 60000 }, async () => {
  for (const [w, h] of [[1000, 700], [700, 500]]) {
    assert.deepEqual(await windowCtl({ op: 'size', width: w, height: h }), { ok: null });
    await sizeBecomes(battleWin.id, w, h, 'size');
    await sleep(500);
    const info = e2e.windowInfo(battleWin.id);
    assert.deepEqual({ x: info.x, y: info.y }, centred(w, h), `position of the ${w} x ${h} window`);
  }
});

// The main window cannot get smaller than 480 x 360: "size" 320 x 240 ends there, and is
// centred as the window really is.
test('"size" below the main window\'s minimum centres the size it gets', { timeout: 60000 }, async () => {
  for (const [w, h, gotW, gotH] of [[320, 240, 480, 360], [1000, 300, 1000, 360], [1280, 800, 1280, 800]]) {
    assert.deepEqual(await call(fx, panel, 'kavet_window_ctl', { op: 'size', width: w, height: h }), { ok: null });
    await sizeBecomes(mainWin.id, gotW, gotH, `main ${w} x ${h}`);
    await sleep(500);
    const info = e2e.windowInfo(mainWin.id);
    assert.deepEqual({ x: info.x, y: info.y }, centred(gotW, gotH), `position of the main window asked for ${w} x ${h}`);
  }
});

test('"frameless" and "framed" switch the decorations', { timeout: 60000 }, async () => {
  assert.deepEqual(await windowCtl({ op: 'frameless' }), { ok: null });
  await e2e.waitFor(() => motifDecorations(battleWin.id) === 0, { timeoutMs: 5000, what: 'no decorations' });
  assert.deepEqual(await windowCtl({ op: 'framed' }), { ok: null });
  await e2e.waitFor(() => motifDecorations(battleWin.id) === 1, { timeoutMs: 5000, what: 'decorations back' });
});

test('"maximize" and "fullscreen" ask the window manager; "size" takes both back', { timeout: 60000 }, async () => {
  const ADD = 1;
  const REMOVE = 0;
  const stateMessage = (action, names) => (m) =>
    m.window === battleWin.id && m.type === '_NET_WM_STATE' && m.data[0] === action &&
    JSON.stringify(m.names) === JSON.stringify(names);
  const MAX = ['_NET_WM_STATE_MAXIMIZED_VERT', '_NET_WM_STATE_MAXIMIZED_HORZ'];
  const FULL = ['_NET_WM_STATE_FULLSCREEN'];

  let since = Date.now();
  assert.deepEqual(await windowCtl({ op: 'maximize' }), { ok: null });
  await xw.waitForMessage(stateMessage(ADD, MAX), { since, what: 'the maximise request' });

  since = Date.now();
  assert.deepEqual(await windowCtl({ op: 'fullscreen' }), { ok: null });
  await xw.waitForMessage(stateMessage(ADD, FULL), { since, what: 'the full-screen request' });

  since = Date.now();
  assert.deepEqual(await windowCtl({ op: 'size', width: 900, height: 600 }), { ok: null });
  const leave = await xw.waitForMessage(stateMessage(REMOVE, FULL), { since, what: 'leaving full screen' });
  const unmax = await xw.waitForMessage(stateMessage(REMOVE, MAX), { since, what: 'unmaximising' });
  assert.ok(xw.messages.indexOf(leave) <= xw.messages.indexOf(unmax) || leave.time <= unmax.time,
            'full screen is left before unmaximising');
  await sizeBecomes(battleWin.id, 900, 600, 'size after full screen');
  // Neither request was made anew by "size".
  assert.ok(!xw.messages.some((m) => m.time >= since && m.window === battleWin.id && m.data[0] === ADD),
            '"size" asked for no state');
});

test('"front" gives the calling window the focus', { timeout: 60000 }, async () => {
  assert.deepEqual(await call(fx, panel, 'kavet_window_ctl', { op: 'front' }), { ok: null });
  await e2e.waitFor(() => focusedWindow() === mainWin.id, { timeoutMs: 5000, what: 'the focus on the main window' });
  assert.deepEqual(await windowCtl({ op: 'front' }), { ok: null });
  await e2e.waitFor(() => focusedWindow() === battleWin.id, { timeoutMs: 5000, what: 'the focus on the panel window' });
});

test('"close" closes the calling window only', { timeout: 60000 }, async () => {
  // The answer cannot reach a page that is closing with its window: only start the call.
  await fire(fx, battle, 'kavet_window_ctl', { op: 'close' });
  await e2e.waitFor(() => !e2e.findWindows({ pid: app.pid }).some((w) => w.id === battleWin.id),
                    { timeoutMs: 10000, what: 'the panel window to close' });
  await sleep(1000);
  assert.ok(app.alive, `the program ended: ${app.stderrText}`);
  assert.deepEqual(e2e.findWindows({ pid: app.pid }).map((w) => w.id), [mainWin.id]);
  // The main window still answers.
  assert.deepEqual(await call(fx, panel, 'kavet_app_ready'), { ok: null });
});

test('kavet_open_app_window refuses foreign and relative addresses', { timeout: 60000 }, async () => {
  const cases = [
    [`http://${e2e.PANEL_HOST}/app/quenth`, 'foreign host refused'],
    [`https://${e2e.SIBLING_HOST}/app/quenth`, 'foreign host refused'],
    [`https://${e2e.PANEL_HOST}.evil.example/app/quenth`, 'foreign host refused'],
    ['/app/quenth', 'bad address'],
    ['not an address', 'bad address'],
  ];
  const got = [];
  for (const [url] of cases) got.push((await call(fx, panel, 'kavet_open_app_window', { url })).err);
  assert.deepEqual(got, cases.map((c) => c[1]));
  await sleep(1500);
  assert.equal(windowsTitled('Quenth').length, 1, 'no second copy was started');
});

test('kavet_open_app_window starts a second copy on the normalised address', { timeout: 120000 }, async () => {
  const typed = `https://${e2e.PANEL_HOST.toUpperCase()}:443/app/x/../quenth?copy=two#top`;
  const normalised = `https://${e2e.PANEL_HOST}/app/quenth?copy=two#top`;
  assert.deepEqual(await call(fx, panel, 'kavet_open_app_window', { url: typed }), { ok: null });

  const page = await waitForPage(fx, (q) => q.href.includes('copy=two'), { timeoutMs: 60000 });
  assert.equal(page.href, normalised);
  assert.equal(page.panelUrl, normalised, 'the second copy took the address as its start address');
  assert.notEqual(page.client, panel.client);

  const second = await e2e.waitFor(() => windowsTitled('Quenth').find((w) => windowPid(w.id) !== app.pid),
                                   { timeoutMs: 30000, what: 'the main window of a second process' });
  const pid = windowPid(second.id);
  assert.deepEqual({ width: second.width, height: second.height }, { width: 1280, height: 800 });
  const argv = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);
  assert.deepEqual(argv.slice(1), [normalised], 'exactly one argument, the normalised address');
  assert.equal(fs.realpathSync(argv[0]), fs.realpathSync(process.env.KAVET_DESKTOP_BIN));
  e2e.screenshot('windows-second-copy');

  // Closing its window ends the second copy; the first one keeps running.
  e2e.closeWindow(second.id);
  await e2e.waitFor(() => {
    try {
      return /^\d+ \(.*\) [ZX]/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
    } catch {
      return true;
    }
  }, { timeoutMs: 15000, what: `the second copy (pid ${pid}) to end` });
  assert.ok(app.alive, 'the first copy still runs');
  assert.equal(windowsTitled('Quenth').length, 1);
});
