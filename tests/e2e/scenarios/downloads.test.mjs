// Downloads: only from the panel's own pages, into the user's download folder (XDG_DOWNLOAD_DIR,
// else ~/Downloads, created when missing), under a name that replaces nothing, with one line on
// standard error naming the saved file. A foreign frame inside the panel saves nothing; a
// download that fails leaves nothing behind.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test, before, after, afterEach } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../lib/harness.mjs';
import { addFrame } from '../lib/acl.mjs';

let fx;
before(async () => {
  fx = await e2e.startFixture();
  // An attachment whose body is the query's v, under the name the query's name gives.
  fx.route('GET', '/e2e-dl/file', (ctx) => ctx.send(200, `body ${ctx.query.get('v')}`, {
    'Content-Type': 'application/octet-stream',
    'Content-Disposition': `attachment; filename="${ctx.query.get('name') || 'report.bin'}"`,
  }));
  // Announces more than it sends, then drops the connection.
  fx.route('GET', '/e2e-dl/broken', (ctx) => {
    ctx.res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': '1000000',
                             'Content-Disposition': 'attachment; filename="broken.bin"' });
    ctx.res.write('x'.repeat(1000));
    setTimeout(() => ctx.req.socket.destroy(), 300);
  });
});
afterEach(() => e2e.stopPrograms());
after(() => e2e.stopAll());

function freshDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

async function startOnPanel(name, env) {
  fx.reset();
  const app = e2e.startProgram({ name, env });
  const panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel' && r.isTop);
  return { app, panel };
}

// Clicks, from script, an element made by `html` in the page of `client`.
function clickInPage(client, html) {
  return fx.pageEval(`(() => {
    const box = document.createElement('div');
    box.innerHTML = ${JSON.stringify(html)};
    document.body.prepend(box);
    const a = box.querySelector('a');
    if (a.dataset.blob) a.href = URL.createObjectURL(new Blob([a.dataset.blob]));
    setTimeout(() => a.click(), 20);
    return true;
  })()`, { client });
}

function stderrLines(app, re) {
  return app.stderrText.split('\n').filter((l) => re.test(l));
}

function listing(dir) {
  return fs.existsSync(dir) ? fs.readdirSync(dir).sort() : null;
}

test('a repeated name keeps every file: name (1).ext, name (2).ext; the older ones unchanged', { timeout: 120000 }, async () => {
  const dir = path.join(freshDir('kv-dl-'), 'Downloads');
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'report.bin'), 'the user\'s own');
  const { app, panel } = await startOnPanel('downloads-repeat', { XDG_DOWNLOAD_DIR: dir });

  for (const v of [1, 2]) {
    await clickInPage(panel.client, `<a href="/e2e-dl/file?v=${v}">get</a>`);
    await e2e.waitFor(() => stderrLines(app, /^download saved: /).length === v, { timeoutMs: 15000, what: `download ${v}` });
  }
  await clickInPage(panel.client, '<a download="notes.txt" data-blob="made by the page">save</a>');
  await e2e.waitFor(() => stderrLines(app, /^download saved: /).length === 3, { timeoutMs: 15000, what: 'the blob download' });

  assert.deepEqual(stderrLines(app, /^download saved: /), [
    `download saved: ${dir}/report (1).bin`,
    `download saved: ${dir}/report (2).bin`,
    `download saved: ${dir}/notes.txt`,
  ]);
  assert.deepEqual(listing(dir), ['notes.txt', 'report (1).bin', 'report (2).bin', 'report.bin']);
  assert.equal(fs.readFileSync(path.join(dir, 'report.bin'), 'utf8'), 'the user\'s own');
  assert.equal(fs.readFileSync(path.join(dir, 'report (1).bin'), 'utf8'), 'body 1');
  assert.equal(fs.readFileSync(path.join(dir, 'report (2).bin'), 'utf8'), 'body 2');
  assert.equal(fs.readFileSync(path.join(dir, 'notes.txt'), 'utf8'), 'made by the page');
  assert.equal(await fx.pageEval('location.href', { client: panel.client }), e2e.PANEL_URL, 'the panel stays');
});

test('without XDG_DOWNLOAD_DIR the file goes to ~/Downloads, created when missing', { timeout: 120000 }, async () => {
  const home = freshDir('kv-dl-home-');
  const { app, panel } = await startOnPanel('downloads-home', { HOME: home, XDG_DOWNLOAD_DIR: null });
  await clickInPage(panel.client, '<a href="/e2e-dl/file?v=home&name=plan.pdf">get</a>');
  await app.waitForStderr(/^download saved: /m, { timeoutMs: 15000 });
  assert.deepEqual(stderrLines(app, /^download/), [`download saved: ${home}/Downloads/plan.pdf`]);
  assert.deepEqual(listing(home), ['Downloads']);
  assert.equal(fs.readFileSync(path.join(home, 'Downloads', 'plan.pdf'), 'utf8'), 'body home');
});

test('a foreign frame inside the panel saves nothing', { timeout: 120000 }, async () => {
  const home = freshDir('kv-dl-home-');
  const dir = path.join(home, 'Downloads');
  const { app, panel } = await startOnPanel('downloads-foreign', { HOME: home, XDG_DOWNLOAD_DIR: null });
  const frame = await addFrame(fx, panel.client, 'https://evil.example/e2e-acl/frame?tag=dl');
  const tries = [
    '<a download="x.desktop" href="data:application/octet-stream,%5BDesktop%20Entry%5D">x</a>',
    '<a href="https://evil.example/e2e-dl/file?v=evil&name=escape.sh">sh</a>',
    '<a download="bashrc" data-blob="evil">rc</a>',
    // the panel's own file, but asked for by the foreign frame
    `<a href="${e2e.PANEL_ORIGIN}/e2e-dl/file?v=evil&name=panel.bin">panel</a>`,
  ];
  for (const html of tries) {
    await clickInPage(frame.client, html);
    await sleep(700);
  }
  // The data: and blob: links never become downloads: followed from a page that is not ours,
  // they are refused as navigations. The two web addresses reach the download stage and are
  // refused there.
  await e2e.waitFor(() => stderrLines(app, /^download refused/).length === 2, { timeoutMs: 10000, what: 'two refusals' });
  await sleep(1000);
  assert.deepEqual(stderrLines(app, /^download (saved|failed)/), []);
  assert.equal(listing(dir), null, 'no download folder was even made');
  assert.deepEqual(listing(home), [], 'nothing in the home folder');
});

test('a download that breaks off leaves nothing behind', { timeout: 120000 }, async () => {
  const dir = path.join(freshDir('kv-dl-'), 'Downloads');
  const { app, panel } = await startOnPanel('downloads-broken', { XDG_DOWNLOAD_DIR: dir });
  await clickInPage(panel.client, '<a href="/e2e-dl/broken">get</a>');
  await app.waitForStderr(/^download failed: /m, { timeoutMs: 20000 });
  await sleep(500);
  assert.deepEqual(stderrLines(app, /^download saved/), []);
  assert.deepEqual(listing(dir), []);
});
