// Hostile input from a permitted page never ends the program: JSON nested far deeper than any
// real payload (through emit, emit_to and command arguments) is refused before anything walks
// it, core services that hit a broken environment (working folder removed, TMPDIR naming no
// folder) answer with an error, and out-of-range screen coordinates are refused. After each
// case the program still answers.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test, before, after } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../lib/harness.mjs';
import { invoke, resolved, rejected } from '../lib/acl.mjs';

const TOO_DEEP = 'the JSON value is nested deeper than 512 levels';
const EVENT = 'kavet-e2e-hostile';

let fx;
let app;
let panel;
let work;     // the program's working folder, removed once it runs
let missing;  // its TMPDIR, a folder that does not exist

before(async () => {
  fx = await e2e.startFixture();
  work = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'hostile-cwd-'));
  missing = path.join(fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'hostile-tmp-')), 'no', 'such');
  app = e2e.startProgram({ name: 'hostile-input', cwd: work, env: { TMPDIR: missing } });
  panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel');
  fs.rmdirSync(work);
});
after(() => e2e.stopAll());

// A page call's answer; fails at once, naming the signal, when the program ends meanwhile.
async function answer(promise) {
  const ended = app.exited.then(({ code, signal }) => {
    throw new Error(`the program ended (code ${code}, signal ${signal})\n${app.stderrText.slice(-2000)}`);
  });
  ended.catch(() => {});
  return Promise.race([promise, ended]);
}
const call = (cmd, args) => answer(invoke(fx, panel.client, cmd, args));

// Posts a raw JSON body to the channel as the page's own API does, so that the page's JSON
// writer (which has limits of its own) is not in the way; `bodyJs` is page-side JavaScript that
// yields the body text. Gives {ok, value} or {ok: false, error}.
function post(cmd, bodyJs) {
  return answer(fx.pageEval(`(async () => {
    const body = ${bodyJs};
    const r = await fetch('kv-ipc://localhost/' + encodeURIComponent(${JSON.stringify(cmd)}),
                          { method: 'POST', body, headers: { 'Content-Type': 'application/json' } });
    const v = JSON.parse(await r.text());
    return r.ok ? { ok: true, value: v } : { ok: false, error: v };
  })()`, { client: panel.client }));
}
// Page-side JavaScript for the text of an array nested `depth` deep.
const nested = (depth) => `'['.repeat(${depth}) + ']'.repeat(${depth})`;

// The program is alive and its channel answers.
async function stillAnswers(what) {
  assert.ok(app.alive, `the program ended after ${what}: ${app.exitCode}/${app.exitSignal}\n${app.stderrText}`);
  assert.deepEqual(await call('plugin:app|name'), resolved('Kavet-quenth'), what);
}

test('deep JSON is refused through every page path', { timeout: 120000 }, async () => {
  const deep = nested(100000);
  const cases = [
    ['emit', 'plugin:event|emit', `'{"event":"${EVENT}","payload":' + ${deep} + '}'`],
    ['emit_to', 'plugin:event|emit_to', `'{"target":"main","event":"${EVENT}","payload":' + ${deep} + '}'`],
    ['an inline command\'s ignored argument', 'kavet_app_ready', `'{"extra":' + ${deep} + '}'`],
    ['a task command\'s argument', 'kavet_window_ctl', `'{"op":' + ${deep} + '}'`],
    ['a core query\'s argument', 'plugin:path|join', `'{"paths":' + ${deep} + '}'`],
    ['deep objects', 'plugin:event|emit', `'{"event":"${EVENT}","payload":' + '{"a":'.repeat(100000) + '1' + '}'.repeat(100000) + '}'`],
    ['one level past the limit', 'plugin:event|emit', `'{"event":"${EVENT}","payload":' + ${nested(512)} + '}'`],
  ];
  for (const [what, cmd, body] of cases) {
    assert.deepEqual(await post(cmd, body), rejected(TOO_DEEP), what);
    await stillAnswers(what);
  }
});

test('a payload at the limit is still delivered', { timeout: 60000 }, async () => {
  await answer(fx.pageEval(`(async () => {
    window.__kvGot = [];
    await window.__KV_SHELL__.event.listen(${JSON.stringify(EVENT)}, (e) => window.__kvGot.push(e.payload));
    return true;
  })()`, { client: panel.client }));
  // The body's own object is one level: 511 arrays inside it make 512.
  assert.deepEqual(await post('plugin:event|emit', `'{"event":"${EVENT}","payload":' + ${nested(511)} + '}'`),
                   resolved(null));
  const depth = await e2e.waitFor(() => fx.pageEval(`(() => {
    let v = window.__kvGot[0], d = 0;
    while (Array.isArray(v)) { v = v[0]; d++; }
    return d;
  })()`, { client: panel.client }), { timeoutMs: 10000, what: 'the event in the page' });
  assert.equal(depth, 511);
  // No refused payload arrived.
  await sleep(300);
  assert.equal(await fx.pageEval('window.__kvGot.length', { client: panel.client }), 1);
});

test('path services in a broken environment answer with an error', { timeout: 60000 }, async () => {
  const cases = [
    ['the working folder removed', 'plugin:path|resolve', { paths: ['a'] }, /current path.*No such file or directory/],
    ['TMPDIR naming no folder', 'plugin:path|resolve_directory', { directory: 'temp' },
     /temp_directory_path.*No such file or directory/],
  ];
  for (const [what, cmd, args, error] of cases) {
    const r = await call(cmd, args);
    assert.equal(r.ok, false, `${what}: ${JSON.stringify(r)}`);
    assert.match(r.error, error, what);
    await stillAnswers(what);
  }
  // Paths that need neither still resolve.
  assert.deepEqual(await call('plugin:path|resolve_directory', { directory: 'home' }),
                   resolved(process.env.HOME));
  // The update download creates the missing temporary folder and the folders above it; from
  // then on the temporary folder resolves.
  const begun = await call('kavet_update_begin', { filename: 'kavet-setup.deb' });
  assert.deepEqual(begun, resolved(path.join(missing, 'kavet-update', 'kavet-setup.deb')));
  assert.equal(fs.statSync(path.join(missing, 'kavet-update')).mode & 0o777, 0o700);
  assert.deepEqual(await call('plugin:path|resolve_directory', { directory: 'temp' }), resolved(missing));
});

test('screen points outside the coordinate range are refused', { timeout: 60000 }, async () => {
  const range = (key) => rejected(`invalid args \`${key}\` for command \`monitor_from_point\`: outside the screen coordinate range`);
  const cases = [
    [{ x: 1e300, y: 0 }, range('x')],
    [{ x: 0, y: -1e300 }, range('y')],
    [{ x: 2147483648, y: 0 }, range('x')],
    [{ x: 18446744073709551615, y: 0 }, range('x')],
  ];
  for (const [args, want] of cases) {
    assert.deepEqual(await call('plugin:window|monitor_from_point', args), want, JSON.stringify(args));
  }
  // Points on the screen, and just inside the range, still name a monitor.
  for (const args of [{ x: 10, y: 10 }, { x: 2147483647, y: -2147483648 }]) {
    const r = await call('plugin:window|monitor_from_point', args);
    assert.equal(r.ok, true, JSON.stringify(r));
    assert.deepEqual(r.value.size, { width: 1600, height: 1000 });
  }
  await stillAnswers('the screen points');
});
