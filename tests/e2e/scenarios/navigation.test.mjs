// The main window stays on the panel: a link or form of the panel that leads to another site,
// a new-window request, or a mailto:/tel: link goes to the user's programs through `xdg-open`
// (a recording stand-in here); file: and data: targets are refused; none of it shows the
// offline page. Something dropped on the window never replaces the panel, and the page still
// gets its drop events (a real X drag, from tools/xdrag.c). A foreign frame inside the panel still navigates itself, and a page's own
// script navigations stay as they are.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test, before, after, afterEach } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../lib/harness.mjs';
import { addFrame } from '../lib/acl.mjs';
import { makeOpenerStandin } from '../lib/opener-standin.mjs';

let fx;
let opener;
before(async () => {
  fx = await e2e.startFixture();
  opener = makeOpenerStandin();
});
afterEach(() => e2e.stopPrograms());
after(() => e2e.stopAll());

const FOREIGN = 'https://evil.example/e2e-acl/frame?tag=away';

async function startOnPanel(name) {
  fx.reset();
  opener.clear();
  const app = e2e.startProgram({ name, env: { PATH: opener.path } });
  const panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel' && r.isTop);
  return { app, panel };
}

// Adds an element made by `html` to the page and clicks it from script after the answer.
function clickInPage(client, html, selector = 'a,button') {
  return fx.pageEval(`(() => {
    const box = document.createElement('div');
    box.innerHTML = ${JSON.stringify(html)};
    document.body.prepend(box);
    setTimeout(() => box.querySelector(${JSON.stringify(selector)}).click(), 20);
    return true;
  })()`, { client });
}

// The main window is still on the panel page that made report `panel`, and loaded nothing else
// (and asked for nothing on the foreign host, unless `requested`).
async function assertStillOnPanel(panel, since, what, { requested = false } = {}) {
  await sleep(1500);
  const tops = fx.reports.filter((r) => r.seq > since && r.kind === 'load' && r.isTop);
  assert.deepEqual(tops.map((r) => r.href), [], `${what}: no other page loaded in the window`);
  assert.equal(await fx.pageEval('location.href', { client: panel.client, timeoutMs: 5000 }), e2e.PANEL_URL, what);
  if (!requested) {
    assert.ok(!fx.requests.some((q) => q.time >= panel.time && q.host === 'evil.example' && q.url.includes('tag=away')),
              `${what}: the foreign page was not requested`);
  }
}

// A click the X server delivers, as a user's: new-window requests need one. `frame`: {client, id}
// of the page holding the iframe the element is in, for its offset; `then`: more xdotool words.
async function userClick(app, client, html, frame = null, { button = '1', then = [] } = {}) {
  const rect = await fx.pageEval(`(() => {
    document.querySelectorAll('.kv-click').forEach((b) => b.remove());
    const box = document.createElement('div');
    box.className = 'kv-click';
    box.innerHTML = ${JSON.stringify(html)};
    box.style.cssText = 'position:fixed;left:40px;top:40px;z-index:99;background:#fff;padding:10px';
    document.body.prepend(box);
    const r = box.firstElementChild.getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
  })()`, { client });
  if (frame) {
    const at = await fx.pageEval(`(() => { const r = document.getElementById(${JSON.stringify(frame.id)}).getBoundingClientRect();
      return { x: r.left + 2, y: r.top + 2 }; })()`, { client: frame.client });  // inside the default 2px border
    rect.x += at.x;
    rect.y += at.y;
  }
  const win = await app.window({ title: 'Quenth' });
  // No --sync: it waits for a motion event that never comes when the pointer is already there.
  execFileSync('xdotool', ['mousemove', String(Math.round(win.x + rect.x)), String(Math.round(win.y + rect.y)),
                           'sleep', '0.2', 'click', button, ...then], { timeout: 10000 });
}

const handedOn = [
  ['a link to another site', `<a href="${FOREIGN}">away</a>`, FOREIGN],
  ['a form to another site', `<form action="https://evil.example/e2e-acl/frame"><input name="tag" value="away"><button>go</button></form>`,
   FOREIGN],
  ['a mailto: link', '<a href="mailto:support@kavet.example?subject=hi">mail</a>', 'mailto:support@kavet.example?subject=hi'],
  ['a tel: link', '<a href="tel:+982100000000">call</a>', 'tel:+982100000000'],
];

test('links and forms that leave the platform go to xdg-open; the window stays on the panel', { timeout: 180000 }, async () => {
  const { app, panel } = await startOnPanel('links');
  for (const [what, html, address] of handedOn) {
    opener.clear();
    const since = fx.reports.at(-1).seq;
    await clickInPage(panel.client, html);
    assert.deepEqual(await opener.waitForRun(() => true), [address], what);
    await assertStillOnPanel(panel, since, what);
  }
  assert.ok(app.alive, app.stderrText);
});

test('new-window requests go to xdg-open and open no window', { timeout: 180000 }, async () => {
  const { app, panel } = await startOnPanel('new-window');
  const cases = [
    ['a target=_blank link to another site', `<a href="${FOREIGN}" target="_blank">new</a>`, FOREIGN],
    ['a target=_blank link on the panel', `<a href="${e2e.PANEL_ORIGIN}/app/other?tag=away" target="_blank">new</a>`,
     `${e2e.PANEL_ORIGIN}/app/other?tag=away`],
    ['window.open from a click', `<button onclick="window.open('${FOREIGN}')">open</button>`, FOREIGN],
    // the context menu's second entry for a link: "Open Link in New Window" (a panel link, so
    // that the first entry, "Open Link", would have loaded it here instead)
    ['the context menu\'s Open Link in New Window', `<a href="${e2e.PANEL_ORIGIN}/app/other?tag=menu">menu</a>`,
     `${e2e.PANEL_ORIGIN}/app/other?tag=menu`,
     { button: '3', then: ['sleep', '0.7', 'key', 'Down', 'Down', 'Return'] }],
  ];
  for (const [what, html, address, how] of cases) {
    opener.clear();
    const since = fx.reports.at(-1).seq;
    await userClick(app, panel.client, html, null, how);
    assert.deepEqual(await opener.waitForRun(() => true), [address], what);
    await assertStillOnPanel(panel, since, what);
    assert.equal(e2e.findWindows({ pid: app.pid }).length, 1, `${what}: no window opened`);
  }
});

test('file: and data: targets are refused, with no offline page and nothing handed on', { timeout: 180000 }, async () => {
  const { panel } = await startOnPanel('refused');
  const cases = [
    ['a file: link', '<a href="file:///etc/hostname">file</a>'],
    ['a data: link', '<a href="data:text/html,<h1>replaced</h1>">data</a>'],
    ['a script navigation to file:', null, "location.href = 'file:///etc/hostname'"],
  ];
  for (const [what, html, script] of cases) {
    const since = fx.reports.at(-1).seq;
    if (html) await clickInPage(panel.client, html);
    else await fx.pageEval(`setTimeout(() => { ${script}; }, 20), true`, { client: panel.client });
    await assertStillOnPanel(panel, since, what);
    assert.equal(await fx.pageEval('document.querySelector("main > small") === null', { client: panel.client }), true);
  }
  assert.deepEqual(opener.runs(), []);
});

test('a foreign frame navigates itself; a script navigation of the page stays as it is', { timeout: 180000 }, async () => {
  const { app, panel } = await startOnPanel('frames');
  const frame = await addFrame(fx, panel.client, 'https://evil.example/e2e-acl/frame?tag=frame', { id: 'evil' });
  const next = 'https://evil.example/e2e-acl/frame?tag=frame-next';
  let since = fx.reports.at(-1).seq;
  await clickInPage(frame.client, `<a href="${next}">next</a>`);
  const moved = await e2e.waitForLoad(fx, (r) => r.href === next, { since, timeoutMs: 10000 });
  assert.equal(moved.isTop, false, 'the frame, not the window, went on');
  assert.deepEqual(opener.runs(), []);

  // Aimed at the top, the same frame's link would replace the panel: it is handed on. (WebKit
  // tells which frame a navigation is for only with the response, so the address is asked for.)
  since = fx.reports.at(-1).seq;
  await userClick(app, moved.client, `<a href="${FOREIGN}" target="_top">top</a>`, { client: panel.client, id: 'evil' });
  assert.deepEqual(await opener.waitForRun(() => true), [FOREIGN]);
  await assertStillOnPanel(panel, since, 'a foreign frame\'s link aimed at the top', { requested: true });
  opener.clear();

  const target = `${e2e.PANEL_ORIGIN}/app/other?tag=script`;
  since = fx.reports.at(-1).seq;
  const other = await e2e.navigate(fx, panel, target, (r) => r.href === target && r.isTop, { since });
  assert.equal(other.page, 'app');
  assert.deepEqual(opener.runs(), []);
});

// Drags `address` from a small window of kavet-e2e-xdrag onto the middle of the program's window
// with the X server's drag and drop; resolves with what the drag source saw ("dropped" or
// "cancelled").
async function dropOnWindow(app, address) {
  const win = await app.window({ title: 'Quenth' });
  const source = spawn(process.env.E2E_XDRAG_BIN, [address, '20', '20'], { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  source.stdout.on('data', (d) => { out += d; });
  const ended = new Promise((resolve) => source.on('exit', resolve));
  try {
    await e2e.waitFor(() => out.includes('ready'), { timeoutMs: 10000, what: 'the drag source' });
    const [src] = await e2e.waitFor(() => { const w = e2e.findWindows({ name: '^kv-drag-source$' }); return w.length ? w : null; },
                                    { timeoutMs: 5000, what: 'the drag source window' });
    const sx = src.x + 40, sy = src.y + 40;
    const tx = win.x + Math.trunc(win.width / 2), ty = win.y + Math.trunc(win.height / 2);
    execFileSync('xdotool', ['mousemove', String(sx), String(sy), 'mousedown', '1', 'sleep', '0.2',
                             'mousemove', String(sx + 15), String(sy + 15), 'sleep', '0.3',
                             'mousemove', String(tx), String(ty), 'sleep', '0.5',
                             'mousemove', String(tx + 5), String(ty + 5), 'sleep', '0.5', 'mouseup', '1'],
                 { timeout: 15000 });
    await e2e.within(ended, 10000);
    return out.includes('dropped') ? 'dropped' : 'cancelled';
  } finally {
    source.kill();
  }
}

test('a dropped file or link never replaces the panel; the page still gets its drop events', { timeout: 180000 }, async () => {
  const { app, panel } = await startOnPanel('drops');
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'kv-drop-')), 'dropped.txt');
  fs.writeFileSync(file, 'a dropped file');

  // A page that does not take drops: WebKit's own default would load what was dropped.
  for (const address of [`file://${file}`, FOREIGN]) {
    const since = fx.reports.at(-1).seq;
    assert.equal(await dropOnWindow(app, address), 'dropped', address);
    await assertStillOnPanel(panel, since, `dropping ${address}`);
  }
  assert.deepEqual(opener.runs(), [], 'a drop opens nothing either');

  // A page that takes drops gets its drop event (WebKit keeps a file's path from the page).
  await fx.pageEval(`(() => {
    window.__dropped = [];
    addEventListener('dragover', (e) => e.preventDefault());
    addEventListener('drop', (e) => { e.preventDefault(); window.__dropped.push(e.type); });
    return true;
  })()`, { client: panel.client });
  const since = fx.reports.at(-1).seq;
  assert.equal(await dropOnWindow(app, `file://${file}`), 'dropped');
  assert.deepEqual(await e2e.waitFor(async () => {
    const names = await fx.pageEval('window.__dropped', { client: panel.client });
    return names.length ? names : null;
  }, { timeoutMs: 5000, what: 'the page\'s drop event' }), ['drop']);
  await assertStillOnPanel(panel, since, 'a drop the page took');
});
