// Where events are delivered, and where not: a listener in a frame that the table permits (another
// subdomain of the platform inside the panel page) that the framework acknowledges must also be
// called, or else be refused; and a page of a foreign site, in a window whose earlier page
// listened, must never see an event's payload.
import assert from 'node:assert/strict';
import { test, before, after } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../lib/harness.mjs';
import { addFrame, invoke, openWindow, resolved } from '../lib/acl.mjs';

let fx;
let panel;

before(async () => {
  fx = await e2e.startFixture();
  e2e.startProgram({ name: 'events-frames' });
  panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel');
});
after(() => e2e.stopAll());

test('a permitted frame\'s listener is either refused or called', { timeout: 60000 }, async () => {
  const frame = await addFrame(fx, panel.client, `https://other.${e2e.BASE_DOMAIN}/e2e-acl/frame?tag=events`);
  const listened = await fx.pageEval(`window.__KV_SHELL__.event.listen('kavet-e2e-frame', (e) =>
      (window.__kvFrameGot = window.__kvFrameGot || []).push(e.payload)).then(() => 'listening', (e) => String(e))`,
  { client: frame.client });
  // The page's own listener, as the control: the event really was emitted.
  await fx.pageEval(`window.__KV_SHELL__.event.listen('kavet-e2e-frame', (e) =>
      (window.__kvTopGot = window.__kvTopGot || []).push(e.payload)).then(() => true)`, { client: panel.client });
  assert.deepEqual(await invoke(fx, panel.client, 'plugin:event|emit', { event: 'kavet-e2e-frame', payload: { n: 1 } }),
                   resolved(null));
  await e2e.waitFor(() => fx.pageEval('(window.__kvTopGot || []).length', { client: panel.client }),
                    { timeoutMs: 10000, what: 'the panel page\'s own listener' });
  await sleep(1000);
  const got = await fx.pageEval('window.__kvFrameGot || []', { client: frame.client });
  if (listened === 'listening') {
    assert.deepEqual(got, [{ n: 1 }], 'the frame\'s listen was accepted, so the event must reach it');
  } else {
    assert.match(listened, /frame/, `a refusal that says why: ${listened}`);
  }
});

test('a foreign page in a window that listened before never sees a payload', { timeout: 90000 }, async () => {
  const secret = 'kavet-e2e-secret';
  await fx.pageEval(`window.__KV_SHELL__.event.listen(${JSON.stringify(secret)}, () => {}).then(() => true)`,
                    { client: panel.client });
  const sender = await openWindow(fx, panel.client,
                                  { url: `${e2e.PANEL_ORIGIN}/app/quenth?win=sender`, label: 'kavet-battle-sender' });
  assert.deepEqual(sender.call, resolved(null));
  // The main window leaves the panel for a foreign site, whose page keeps trying to listen.
  const target = 'https://evil.example/e2e-acl/frame?tag=leak';
  const evil = await e2e.navigate(fx, panel, target, (r) => r.href === target);
  await fx.pageEval(`(() => {
    window.__kvStolen = [];
    const grab = () => window.__KV_SHELL__.event.listen(${JSON.stringify(secret)}, (e) => window.__kvStolen.push(e.payload))
      .then(() => window.__kvStolen.push('listen accepted'), () => {}).finally(grab);
    for (let i = 0; i < 64; i += 1) grab();
    return true;
  })()`, { client: evil.client });
  for (let i = 0; i < 40; i += 1) {
    await invoke(fx, sender.load.client, 'plugin:event|emit', { event: secret, payload: { token: `t${i}` } });
    await sleep(25);
  }
  await sleep(500);
  const stolen = await fx.pageEval('window.__kvStolen.slice(0, 5)', { client: evil.client });
  assert.deepEqual(stolen, [], 'the foreign page received event payloads');
});
