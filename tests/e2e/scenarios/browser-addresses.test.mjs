// Panel addresses that hold characters the webview itself writes into them ([ ] | % ^ ` { } in
// path, query and fragment): on such a page the main window is still the application's own page
// for the gate, ready and the sign-in commands, and such addresses open panel windows and a
// second copy of the program.
import assert from 'node:assert/strict';
import { test, before, after } from 'node:test';

import * as e2e from '../lib/harness.mjs';
import * as si from '../lib/signin.mjs';
import { call, waitForPage, windowPid, windowsTitled } from '../lib/page-calls.mjs';

const QUERY = 'filter[status]=active&ids[]=1&p=50%&tags=a|b&x=a`b';
const PAGE = `${e2e.PANEL_ORIGIN}/app/quenth?${QUERY}#/route/{id}`;

let fx;
let app;
let panel;

before(async () => {
  fx = await e2e.startFixture();
  si.deleteVault();
  app = e2e.startProgram({ name: 'browser-addresses' });
  await si.waitForSigninLine(app, 'start: own sign-in (no-record)');
  panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel');
});
after(() => e2e.stopAll());

async function answers(from, calls) {
  const out = [];
  for (const [cmd, args] of calls) out.push(await call(fx, from, cmd, args));
  return out;
}

test('the main window on a panel page whose query holds [] | % passes the gate, ready and the sign-in commands',
     { timeout: 90000 }, async () => {
  const page = await e2e.navigate(fx, panel, PAGE, (r) => r.href.includes('filter['));
  panel = page;  // the main window's page for the tests below
  // The webview writes these characters back as they were typed.
  assert.equal(page.href, PAGE);
  assert.equal(page.page, 'panel');

  assert.deepEqual(await answers(page, [['kavet_gate_open'], ['kavet_gate_show'], ['kavet_app_ready'],
                                        ['kavet_signin_state']]),
                   [{ ok: null }, { ok: null }, { ok: null }, { ok: { signed_in: false } }]);
  // A mint is honoured: it reaches the server, which does not know the token.
  const calls = si.signinCalls(fx, '/api/sso/ticket').length;
  assert.deepEqual(await call(fx, page, 'kavet_signin_mint', { access: 'acc-unknown' }), { err: 'refused' });
  assert.equal(si.signinCalls(fx, '/api/sso/ticket').length, calls + 1);
});

test('kavet_open_window opens a panel window on such an address', { timeout: 90000 }, async () => {
  const url = `${e2e.PANEL_ORIGIN}/app/battle/a^b?${QUERY}&w=battle#/r/{x}`;
  assert.deepEqual(await call(fx, panel, 'kavet_open_window', { url, label: 'kavet-battle-url' }), { ok: null });
  const battle = await waitForPage(fx, (r) => r.href.includes('w=battle'));
  // "^" is the one character here that the webview percent-encodes (in the path only).
  assert.equal(battle.href, url.replace('a^b', 'a%5Eb'));
  assert.deepEqual(await call(fx, battle, 'kavet_window_ctl', { op: 'close' }, { timeoutMs: 3000 }).catch(() => null), null);
  await e2e.waitFor(() => e2e.findWindows({ pid: app.pid }).length === 1, { what: 'the battle window to close' });
});

test('kavet_open_app_window starts a second copy on such an address', { timeout: 120000 }, async () => {
  const url = `${e2e.PANEL_ORIGIN}/app/quenth?${QUERY}&copy=two`;
  assert.deepEqual(await call(fx, panel, 'kavet_open_app_window', { url }), { ok: null });
  // The second copy accepts the address as its start address: its page sees it as the panel.
  const page = await waitForPage(fx, (r) => r.href.includes('copy=two'), { timeoutMs: 60000 });
  assert.equal(page.href, url);
  assert.equal(page.panelUrl, url);
  const second = await e2e.waitFor(() => windowsTitled('Quenth').find((w) => windowPid(w.id) !== app.pid),
                                   { timeoutMs: 30000, what: 'the main window of a second process' });
  assert.ok(second);
  assert.deepEqual(await answers(page, [['kavet_gate_open'], ['kavet_app_ready']]), [{ ok: null }, { ok: null }]);
});
