// Self-update in the shipped program: the panel page streams an installer in base64 chunks,
// hears every progress event, and starts it; the program then ends with code 0 shortly after,
// so that the installer can replace it. The installers here are stand-ins that record that
// they ran: the streamed AppImage is itself a small shell script, and a ".deb" goes to a
// stand-in xdg-open placed first on PATH.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test, before, after, beforeEach, afterEach } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../lib/harness.mjs';

let fx;
before(async () => { fx = await e2e.startFixture(); });
beforeEach(() => fx.reset());
afterEach(() => e2e.stopPrograms());
after(() => e2e.stopAll());

// A private temporary folder for one program run: its download folder is TMP/kavet-update.
function privateDir(stem) {
  return fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', `${stem}-`));
}

function writeExecutable(file, text) {
  fs.writeFileSync(file, text, { mode: 0o755 });
}

// The program on the fixture panel with its own TMPDIR (and PATH, when given); resolves with
// the program and the panel page's load report.
async function startOnPanel(name, { tmp, pathDirs = [] }) {
  const env = { TMPDIR: tmp };
  if (pathDirs.length) env.PATH = [...pathDirs, process.env.PATH].join(':');
  const app = e2e.startProgram({ name, env });
  const panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel', { timeoutMs: 60000 });
  return { app, panel };
}

// Page-side: invokes a command and gives {ok, value} or {ok: false, error} instead of throwing.
const CALL = `
  const call = (cmd, args) => window.__KV_SHELL__.core.invoke(cmd, args)
    .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
`;

// Page-side: starts collecting the payloads of "kavet://update-progress" in window.__kvProgress.
const LISTEN = `
  window.__kvProgress = [];
  await window.__KV_SHELL__.event.listen('kavet://update-progress',
    (e) => { window.__kvProgress.push(e.payload); });
  return true;
`;

// Streams `bytes` as base64 chunks of at most `piece` bytes each (every chunk padded on its
// own); returns each chunk's answer.
function streamJs(bytes, piece) {
  const chunks = [];
  for (let i = 0; i < bytes.length; i += piece) chunks.push(bytes.subarray(i, i + piece).toString('base64'));
  return `${CALL}
    const answers = [];
    for (const data of ${JSON.stringify(chunks)}) answers.push(await call('kavet_update_chunk', { data }));
    return answers;`;
}

function expectedPercent(received, total) {
  return total === 0 ? -1 : Math.min(100, Math.round((received / total) * 100));
}

// The progress events the page heard, once `count` of them have arrived.
async function progressEvents(client, count) {
  return e2e.waitFor(async () => {
    const seen = await fx.pageEval('window.__kvProgress', { client });
    return seen.length >= count ? seen : null;
  }, { timeoutMs: 10000, what: `${count} progress events in the page` });
}

// Calls kavet_update_install and waits for the program to end; gives the answer and how long
// after the call the program ended.
async function installAndWaitExit(app, client) {
  const sent = Date.now();
  const answer = await fx.pageEval(`${CALL} return call('kavet_update_install', {});`, { client });
  const answered = Date.now();
  const { code, signal } = await app.waitExit({ timeoutMs: 15000 });
  return { answer, code, signal, afterCall: Date.now() - sent, afterAnswer: Date.now() - answered };
}

test('an AppImage streamed in chunks is installed and the program ends with code 0',
  { timeout: 120000 }, async () => {
    const tmp = privateDir('update-appimage');
    const marker = path.join(tmp, 'installer-ran');
    // The installer itself: records that it ran, how and with which arguments.
    const installer = Buffer.from(
      `#!/bin/sh\n# stand-in installer\nprintf '%s\\n' ran "$#" "$*" >'${marker}.part' && mv '${marker}.part' '${marker}'\n`);
    const { app, panel } = await startOnPanel('update-appimage', { tmp });
    const client = panel.client;

    // Nothing begun yet: chunks and install are refused, and nothing is written.
    const early = await fx.pageEval(`${CALL} return [await call('kavet_update_install', {}),
      await call('kavet_update_chunk', { data: 'QUJD' })];`, { client });
    assert.deepEqual(early, [{ ok: false, error: 'no download in progress' },
                             { ok: false, error: 'no download in progress' }]);
    assert.ok(!fs.existsSync(path.join(tmp, 'kavet-update')), 'no download folder before a begin');

    assert.equal(await fx.pageEval(LISTEN, { client }), true);

    // A file that cannot run: its start fails, the reply says why and the program stays.
    const junk = Buffer.from('not a program\n');
    const junkBegin = await fx.pageEval(`${CALL} return call('kavet_update_begin',
      { filename: 'junk.AppImage', total: ${junk.length} });`, { client });
    assert.equal(junkBegin.ok, true, JSON.stringify(junkBegin));
    assert.deepEqual(await fx.pageEval(streamJs(junk, 64), { client }), [{ ok: true, value: junk.length }]);
    const junkInstall = await fx.pageEval(`${CALL} return call('kavet_update_install', {});`, { client });
    assert.deepEqual(junkInstall, { ok: false, error: 'Failed to start installer: Exec format error' });
    await sleep(2000);
    assert.ok(app.alive, `the program ended after a failed installer start:\n${app.stderrText}`);

    // The real one: a hostile-looking name, announced size, a few bytes per chunk.
    const begin = await fx.pageEval(`${CALL} return call('kavet_update_begin',
      { filename: '../../Setup 2.AppImage', total: ${installer.length} });`, { client });
    const file = path.join(tmp, 'kavet-update', 'Setup2.AppImage');
    assert.deepEqual(begin, { ok: true, value: file });
    assert.equal(fs.statSync(file).size, 0, 'begin leaves an empty file');

    const piece = 7;
    const answers = await fx.pageEval(streamJs(installer, piece), { client });
    const counts = [];
    for (let n = piece; n < installer.length + piece; n += piece) counts.push(Math.min(n, installer.length));
    assert.deepEqual(answers, counts.map((value) => ({ ok: true, value })));

    // One event per chunk (after the one of the junk file), each {received, total, percent}.
    const events = await progressEvents(client, 1 + counts.length);
    assert.deepEqual(events[0], { received: junk.length, total: junk.length, percent: 100 });
    assert.deepEqual(events.slice(1), counts.map((received) => ({
      received, total: installer.length, percent: expectedPercent(received, installer.length) })));
    assert.deepEqual(Object.keys(events[1]), ['received', 'total', 'percent']);
    assert.ok(events.slice(1).some((e) => e.percent > 0 && e.percent < 100), 'intermediate percents');
    assert.ok(fs.readFileSync(file).equals(installer), 'the file holds exactly the streamed bytes');

    const r = await installAndWaitExit(app, client);
    assert.deepEqual(r.answer, { ok: true, value: file });
    assert.deepEqual({ code: r.code, signal: r.signal }, { code: 0, signal: null }, app.stderrText);
    // It waits a moment so the answer reaches the page, then ends without being asked.
    assert.ok(r.afterCall >= 850, `ended ${r.afterCall} ms after the install call`);
    assert.ok(r.afterAnswer < 10000, `ended ${r.afterAnswer} ms after the answer`);

    const ran = await e2e.waitFor(() => fs.existsSync(marker) && fs.readFileSync(marker, 'utf8'),
                                  { timeoutMs: 10000, what: 'the installer\'s marker file' });
    assert.equal(ran, 'ran\n0\n\n', 'the installer ran with no arguments');
    assert.ok(fs.statSync(file).mode & 0o100, 'the installer was made executable for its owner');
  });

test('a .deb goes to xdg-open and the program ends with code 0', { timeout: 120000 }, async () => {
  const tmp = privateDir('update-deb');
  const bin = path.join(tmp, 'bin');
  fs.mkdirSync(bin);
  const marker = path.join(tmp, 'xdg-open-ran');
  writeExecutable(path.join(bin, 'xdg-open'),
                  `#!/bin/sh\nprintf '%s\\n' "$#" "$1" >'${marker}.part' && mv '${marker}.part' '${marker}'\n`);
  const { app, panel } = await startOnPanel('update-deb', { tmp, pathDirs: [bin] });
  const client = panel.client;
  assert.equal(await fx.pageEval(LISTEN, { client }), true);

  // No size announced: the events carry total 0 and percent -1.
  const pkg = Buffer.from('!<arch>\nstand-in package\n');
  const begin = await fx.pageEval(`${CALL} return call('kavet_update_begin', { filename: 'kavet_2.0_amd64.deb' });`,
                                  { client });
  const file = path.join(tmp, 'kavet-update', 'kavet_2.0_amd64.deb');
  assert.deepEqual(begin, { ok: true, value: file });
  assert.deepEqual(await fx.pageEval(streamJs(pkg, 16), { client }),
                   [{ ok: true, value: 16 }, { ok: true, value: pkg.length }]);
  assert.deepEqual(await progressEvents(client, 2), [{ received: 16, total: 0, percent: -1 },
                                                     { received: pkg.length, total: 0, percent: -1 }]);

  const r = await installAndWaitExit(app, client);
  assert.deepEqual(r.answer, { ok: true, value: file });
  assert.deepEqual({ code: r.code, signal: r.signal }, { code: 0, signal: null }, app.stderrText);
  assert.ok(r.afterCall >= 850, `ended ${r.afterCall} ms after the install call`);
  const ran = await e2e.waitFor(() => fs.existsSync(marker) && fs.readFileSync(marker, 'utf8'),
                                { timeoutMs: 10000, what: 'the stand-in xdg-open\'s marker file' });
  assert.equal(ran, `1\n${file}\n`, 'xdg-open got the package path as its one argument');
});

// The channel reads a short body in one piece, a long one into a buffer that grows; a chunk
// beyond both sizes, one just beyond the first, one with escaped line breaks (read through the
// JSON reader rather than in place) and raw bytes all arrive as sent.
test('chunks of every body size arrive whole; raw bytes are refused by name', { timeout: 120000 }, async () => {
  const tmp = privateDir('update-sizes');
  const { panel } = await startOnPanel('update-sizes', { tmp });
  const client = panel.client;
  const sizes = [13 << 20, 100 * 1024, 57 * 76];  // 13 MiB is past 16 MiB as base64
  const byteAt = (i) => (i * 7 + (i >> 11)) & 255;
  const answers = await fx.pageEval(`${CALL}
    const piece = (from, n) => { const b = new Uint8Array(n); for (let i = 0; i < n; i++) b[i] = ((from + i) * 7 + ((from + i) >> 11)) & 255; return b; };
    const base64 = (b) => { let s = ''; for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode.apply(null, b.subarray(i, i + 0x8000)); return btoa(s); };
    const out = [await call('kavet_update_begin', { filename: 'sizes.deb', total: ${sizes.reduce((a, b) => a + b, 0)} })];
    let from = 0;
    for (const [k, n] of ${JSON.stringify(sizes)}.entries()) {
      let data = base64(piece(from, n));
      if (k === 2) data = data.replace(/.{76}/g, '$&\\n');
      out.push(await call('kavet_update_chunk', { data }));
      from += n;
    }
    out.push(await call('kavet_update_chunk', new Uint8Array(100 * 1024)));
    return out;`, { client, timeoutMs: 60000 });
  const file = path.join(tmp, 'kavet-update', 'sizes.deb');
  let total = 0;
  const counts = sizes.map((n) => ({ ok: true, value: (total += n) }));
  assert.deepEqual(answers, [{ ok: true, value: file }, ...counts, {
    ok: false,
    error: 'invalid args `data` for command `kavet_update_chunk`: command kavet_update_chunk expected a value for ' +
      'key data but the IPC call used a bytes payload',
  }]);
  const written = fs.readFileSync(file);
  assert.equal(written.length, total);
  for (let i = 0; i < written.length; i += 1) {
    if (written[i] !== byteAt(i)) assert.fail(`byte ${i} is ${written[i]}, not ${byteAt(i)}`);
  }
});
