// Application events through the framework's event service: a page's listen receives what its
// own page, another permitted window or the program emits, with the payload as e.payload.
import assert from 'node:assert/strict';
import { test, before, after } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../lib/harness.mjs';
import { invoke, addFrame, openWindow, refused, resolved, rejected } from '../lib/acl.mjs';

const EVENT = 'kavet-e2e-ping';

let fx;
let panel;
let battle;

before(async () => {
  fx = await e2e.startFixture();
  e2e.startProgram({ name: 'events' });
  panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel');
});
after(() => e2e.stopAll());

// Starts collecting `name` in the page of `client` under window.__kvGot[name]; the unlisten
// function is kept as window.__kvOff[name].
function listen(client, name) {
  return fx.pageEval(`(async () => {
    window.__kvGot = window.__kvGot || {}; window.__kvOff = window.__kvOff || {};
    const got = window.__kvGot[${JSON.stringify(name)}] = [];
    const off = await window.__KV_SHELL__.event.listen(${JSON.stringify(name)}, (e) => got.push(e));
    window.__kvOff[${JSON.stringify(name)}] = off;
    return typeof off;
  })()`, { client });
}
const received = (client, name) =>
  fx.pageEval(`(window.__kvGot && window.__kvGot[${JSON.stringify(name)}]) || []`, { client });
const emit = (client, name, payload) =>
  fx.pageEval(`window.__KV_SHELL__.event.emit(${JSON.stringify(name)}, ${JSON.stringify(payload)}).then(
    (v) => ({ ok: true, value: v }), (e) => ({ ok: false, error: String(e) }))`, { client });

async function waitReceived(client, name, count) {
  return e2e.waitFor(async () => {
    const got = await received(client, name);
    return got.length >= count ? got : null;
  }, { timeoutMs: 10000, what: `${count} ${name} event(s) in the page` });
}

test('the panel page receives its own emit as e.payload', { timeout: 60000 }, async () => {
  assert.equal(await listen(panel.client, EVENT), 'function');
  assert.deepEqual(await emit(panel.client, EVENT, { n: 1 }), resolved(null));
  const got = await waitReceived(panel.client, EVENT, 1);
  assert.equal(got.length, 1);
  assert.equal(got[0].event, EVENT);
  assert.deepEqual(got[0].payload, { n: 1 });
});

test('payloads arrive unchanged', { timeout: 60000 }, async () => {
  const name = 'kavet-e2e-payloads';
  await listen(panel.client, name);
  const payloads = [null, 'کاوت \u2028 </script><b>', [1, 'two', { three: 3 }], { deep: { list: [true, false] } },
                    -0.5, ''];
  for (const p of payloads) await emit(panel.client, name, p);
  const got = await waitReceived(panel.client, name, payloads.length);
  assert.deepEqual(got.map((e) => e.payload), payloads);
});

test('an event emitted in a second permitted window reaches the panel page', { timeout: 60000 }, async () => {
  const w = await openWindow(fx, panel.client,
                             { url: `${e2e.PANEL_ORIGIN}/app/quenth?win=battle`, label: 'kavet-battle-e2e' });
  assert.deepEqual(w.call, resolved(null));
  battle = w.load;
  assert.deepEqual(await emit(battle.client, EVENT, { n: 2 }), resolved(null));
  const got = await waitReceived(panel.client, EVENT, 2);
  assert.deepEqual(got.map((e) => e.payload), [{ n: 1 }, { n: 2 }]);
  // The emitting window listens to nothing, so nothing ran there.
  assert.deepEqual(await received(battle.client, EVENT), []);
});

test('emit_to reaches only the window it names', { timeout: 60000 }, async () => {
  await listen(battle.client, EVENT);
  const to = (client, target, payload) =>
    invoke(fx, client, 'plugin:event|emit_to', { target, event: EVENT, payload });
  assert.deepEqual(await to(battle.client, 'main', { n: 3 }), resolved(null));
  assert.deepEqual(await to(panel.client, 'kavet-battle-e2e', { n: 4 }), resolved(null));
  await waitReceived(panel.client, EVENT, 3);
  await waitReceived(battle.client, EVENT, 1);
  await sleep(500); // a stray delivery would have landed by now
  assert.deepEqual((await received(panel.client, EVENT)).map((e) => e.payload), [{ n: 1 }, { n: 2 }, { n: 3 }]);
  assert.deepEqual((await received(battle.client, EVENT)).map((e) => e.payload), [{ n: 4 }]);
  // A plain emit reaches both.
  await emit(panel.client, EVENT, { n: 5 });
  assert.equal((await waitReceived(panel.client, EVENT, 4)).at(-1).payload.n, 5);
  assert.equal((await waitReceived(battle.client, EVENT, 2)).at(-1).payload.n, 5);
});

test('after unlisten the handler no longer runs', { timeout: 60000 }, async () => {
  await fx.pageEval(`window.__kvOff[${JSON.stringify(EVENT)}]()`, { client: battle.client });
  const before = (await received(battle.client, EVENT)).length;
  await emit(panel.client, EVENT, { n: 6 });
  await waitReceived(panel.client, EVENT, 5);
  await sleep(500);
  assert.equal((await received(battle.client, EVENT)).length, before);
});

test('bad event calls are rejected with the argument rule', { timeout: 60000 }, async () => {
  assert.deepEqual(await invoke(fx, panel.client, 'plugin:event|emit', { event: '', payload: 1 }),
                   rejected('invalid args `event` for command `emit`: expected a non-empty event name'));
  assert.deepEqual(await invoke(fx, panel.client, 'plugin:event|emit_to', { event: EVENT }),
                   rejected('invalid args `target` for command `emit_to`: expected a window label'));
  assert.deepEqual(await invoke(fx, panel.client, 'plugin:event|listen', { event: EVENT }),
                   rejected('invalid args `handler` for command `listen`: expected a handler id'));
});

test('a foreign frame can neither listen nor emit', { timeout: 60000 }, async () => {
  const frame = await addFrame(fx, panel.client, 'https://evil.example/e2e-acl/frame?tag=events');
  const listened = await fx.pageEval(`window.__KV_SHELL__.event.listen('kavet-e2e-ping', () => {}).then(
    () => 'listening', (e) => String(e))`, { client: frame.client });
  assert.notEqual(listened, 'listening');
  assert.deepEqual(await invoke(fx, frame.client, 'plugin:event|listen', { event: EVENT, handler: 1 }),
                   refused('plugin:event|listen'));
  assert.deepEqual(await emit(frame.client, EVENT, { n: 'evil' }), refused('plugin:event|emit'));
  await sleep(500);
  assert.ok(!(await received(panel.client, EVENT)).some((e) => e.payload.n === 'evil'));
});

test('the update download reports its progress as kavet://update-progress', { timeout: 60000 }, async () => {
  const name = 'kavet://update-progress';
  await listen(panel.client, name);
  const begin = await invoke(fx, panel.client, 'kavet_update_begin', { filename: 'kavet-setup.exe', total: 8 });
  assert.equal(begin.ok, true, JSON.stringify(begin));
  assert.deepEqual(await invoke(fx, panel.client, 'kavet_update_chunk', { data: Buffer.from('abc').toString('base64') }),
                   resolved(3));
  assert.deepEqual(await invoke(fx, panel.client, 'kavet_update_chunk', { data: Buffer.from('defgh').toString('base64') }),
                   resolved(8));
  const got = await waitReceived(panel.client, name, 2);
  assert.deepEqual(got.map((e) => e.payload), [{ received: 3, total: 8, percent: 38 }, { received: 8, total: 8, percent: 100 }]);
  // The key order is part of the event's form.
  assert.deepEqual(Object.keys(got[0].payload), ['received', 'total', 'percent']);
});
