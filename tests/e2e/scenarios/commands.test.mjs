// The command channel as a panel page sees it: the gate and ready handshake of the main window
// on the panel, the app-page rule for other windows and other addresses, the access control
// for a window whose label the capability does not name, names the dispatcher does not answer,
// and the argument errors of inline and task commands.
import assert from 'node:assert/strict';
import { test, before, after } from 'node:test';

import * as e2e from '../lib/harness.mjs';
import { call, waitForPage } from '../lib/page-calls.mjs';

const GATE_REFUSED = "gate: not the application's own page";
const READY_REFUSED = "ready: not the application's own page";
const acl = (cmd) => `Command ${cmd} not allowed by ACL`;

let fx;
let app;
let panel;

before(async () => {
  fx = await e2e.startFixture();
  app = e2e.startProgram({ name: 'commands' });
  panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel');
});
after(() => e2e.stopAll());

// Each command's answer, in the order given.
async function answers(from, calls) {
  const out = [];
  for (const [cmd, args, options] of calls) out.push(await call(fx, from, cmd, args, options));
  return out;
}

test('the main window on the panel passes the gate and ready', { timeout: 60000 }, async () => {
  const got = await answers(panel, [['kavet_gate_open'], ['kavet_gate_show'], ['kavet_app_ready'],
                                    // commands without keyed arguments ignore the payload
                                    ['kavet_gate_open', null, { argsJs: 'new Uint8Array([1, 2, 3])' }],
                                    ['kavet_app_ready', { url: 5, extra: [1] }]]);
  assert.deepEqual(got, Array(5).fill({ ok: null }));
  const win = await app.window({ title: 'Quenth' });
  assert.equal(win.mapState, 'IsViewable');
});

test('names the dispatcher does not answer', { timeout: 60000 }, async () => {
  const got = await answers(panel, [['tuvo_devtools'], ['tuvo_private_window'], ['tuvo_set_options'],
                                    ['kavet_gate_opem'], ['Kavet_gate_open'], ['kavet_app_ready ']]);
  assert.deepEqual(got.map((a) => a.err), [
    'Command tuvo_devtools not found',
    'Command tuvo_private_window not found',
    'Command tuvo_set_options not found',
    // names outside the command table never reach the dispatcher
    acl('kavet_gate_opem'),
    acl('Kavet_gate_open'),
    acl('kavet_app_ready '),
  ]);
});

test('argument errors, inline and in tasks', { timeout: 60000 }, async () => {
  const bytes = { argsJs: 'new Uint8Array([104, 105])' };
  const typeError = (want, is) => `[json.exception.type_error.302] type must be ${want}, but is ${is}`;
  const cases = [
    // inline commands
    [['tts_speak', {}], 'invalid args `text` for command `tts_speak`: command tts_speak missing required key text'],
    [['tts_speak', { text: 'x', rate: 'fast' }], `invalid args \`rate\` for command \`tts_speak\`: ${typeError('number', 'string')}`],
    [['tts_speak', { text: 'x', lang: 7 }], `invalid args \`lang\` for command \`tts_speak\`: ${typeError('string', 'number')}`],
    [['tts_speak', null, bytes],
     'invalid args `text` for command `tts_speak`: command tts_speak expected a value for key text but the IPC call used a bytes payload'],
    [['kavet_open_app_window', { url: 5 }],
     `invalid args \`url\` for command \`kavet_open_app_window\`: ${typeError('string', 'number')}`],
    [['kavet_open_app_window', { URL: `${e2e.PANEL_ORIGIN}/app/quenth` }],
     'invalid args `url` for command `kavet_open_app_window`: command kavet_open_app_window missing required key url'],
    [['kavet_update_begin', { filename: 'setup.exe', total: -1 }],
     'invalid args `total` for command `kavet_update_begin`: invalid value: -1, expected u64'],
    // task commands: the task reads the arguments, the page sees the same rule
    [['kavet_window_ctl', {}], 'invalid args `op` for command `kavet_window_ctl`: command kavet_window_ctl missing required key op'],
    [['kavet_window_ctl', { op: 'size', width: '900' }],
     `invalid args \`width\` for command \`kavet_window_ctl\`: ${typeError('number', 'string')}`],
    [['kavet_window_ctl', null, bytes],
     'invalid args `op` for command `kavet_window_ctl`: command kavet_window_ctl expected a value for key op but the IPC call used a bytes payload'],
    [['kavet_open_window', { url: `${e2e.PANEL_ORIGIN}/app/battle`, height: true }],
     `invalid args \`height\` for command \`kavet_open_window\`: ${typeError('number', 'boolean')}`],
    [['kavet_open_window', { url: `${e2e.PANEL_ORIGIN}/app/battle`, label: ['kavet-battle-1'] }],
     `invalid args \`label\` for command \`kavet_open_window\`: ${typeError('string', 'array')}`],
  ];
  const got = await answers(panel, cases.map((c) => c[0]));
  assert.deepEqual(got.map((a) => a.err), cases.map((c) => c[1]));
  // Nothing of a body ran: no window was opened, no file begun.
  assert.equal(e2e.findWindows({ pid: app.pid }).length, 1);
  // A sound call after the failures still works.
  assert.deepEqual(await call(fx, panel, 'kavet_window_ctl', { op: 'front' }), { ok: null });
});

test('a kavet-battle window on the panel is not the application\'s own page', { timeout: 60000 }, async () => {
  const url = `${e2e.PANEL_ORIGIN}/app/quenth?standalone=1&sv=1.0.0.2&w=battle`;
  assert.deepEqual(await call(fx, panel, 'kavet_open_window', { url, label: 'kavet-battle-1', title: 'Battle' }),
                   { ok: null });
  const battle = await waitForPage(fx, (r) => r.href === url);
  const got = await answers(battle, [['kavet_gate_open'], ['kavet_gate_show'], ['kavet_app_ready'],
                                     ['tuvo_devtools'], ['kavet_window_ctl', { op: 'nope' }]]);
  assert.deepEqual(got, [{ err: GATE_REFUSED }, { err: GATE_REFUSED }, { err: READY_REFUSED },
                         { err: 'Command tuvo_devtools not found' }, { err: 'kavet_window_ctl: unknown op' }]);
  assert.deepEqual(await call(fx, battle, 'kavet_window_ctl', { op: 'close' }, { timeoutMs: 3000 }).catch(() => null),
                   null, 'the closing page gets no answer');
  await e2e.waitFor(() => e2e.findWindows({ pid: app.pid }).length === 1, { timeoutMs: 10000, what: 'the battle window to close' });
});

test('a kavet-game window is refused every command by the access control', { timeout: 60000 }, async () => {
  const url = `${e2e.PANEL_ORIGIN}/app/quenth?standalone=1&sv=1.0.0.2&w=game`;
  assert.deepEqual(await call(fx, panel, 'kavet_open_window', { url }), { ok: null });
  const game = await waitForPage(fx, (r) => r.href === url);
  const names = ['kavet_gate_open', 'kavet_app_ready', 'tts_available', 'kavet_window_ctl', 'kavet_open_window',
                 'tuvo_devtools'];
  const got = await answers(game, names.map((n) => [n, { op: 'close', url }]));
  assert.deepEqual(got.map((a) => a.err), names.map(acl));
  assert.equal(e2e.findWindows({ pid: app.pid }).length, 2, 'the game window is still open');
});

test('the main window away from the panel host fails the rule; another panel path passes', { timeout: 90000 }, async () => {
  const sibling = await e2e.navigate(fx, panel, `https://${e2e.SIBLING_HOST}/app/quenth?w=sibling`,
                                     (r) => r.href.includes('w=sibling'));
  assert.equal(sibling.host, e2e.SIBLING_HOST);
  assert.deepEqual(await answers(sibling, [['kavet_gate_open'], ['kavet_app_ready']]),
                   [{ err: GATE_REFUSED }, { err: READY_REFUSED }]);

  const other = await e2e.navigate(fx, sibling, `${e2e.PANEL_ORIGIN}/app/other/deep?x=1#frag`,
                                   (r) => r.href.includes('/app/other/deep'));
  assert.deepEqual(await answers(other, [['kavet_gate_show'], ['kavet_app_ready']]), [{ ok: null }, { ok: null }]);
});
