// Text to speech from a panel page to the speech tool: the page's postMessage protocol through
// the desktop bridge, and the speech commands called directly, against stand-ins for `which`
// and `spd-say` first on the program's PATH that record what they were started with.
import assert from 'node:assert/strict';
import { test, before, after } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../lib/harness.mjs';
import { call } from '../lib/page-calls.mjs';
import { makeSpeechStandins } from '../lib/speech-standins.mjs';

let fx;
let speech;
let panel;

before(async () => {
  fx = await e2e.startFixture();
  speech = makeSpeechStandins();
  e2e.startProgram({ name: 'tts', env: { PATH: speech.path } });
  panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel');
});
after(() => e2e.stopAll());

function post(from, message) {
  return fx.pageEval(`(window.postMessage(${JSON.stringify(message)}, '*'), true)`, { client: from.client });
}

// The spd-say runs once `count` of them were recorded.
function spdRuns(count, what) {
  return e2e.waitFor(() => {
    const runs = speech.runs('spd-say');
    return runs.length >= count ? runs : null;
  }, { timeoutMs: 10000, what: `${what} (runs so far: ${JSON.stringify(speech.all())})` });
}

// Whether a ping from the page is answered with a pong within withinMs. The pong waits for the
// bridge's probe (a native call that runs `which`), so a pong that is expected gets a generous
// bound; the short default is the window in which none may come.
function pinged(from, { withinMs = 2500 } = {}) {
  return fx.pageEval(`new Promise((resolve) => {
    addEventListener('message', (e) => { if (e.data && e.data.type === 'kavet.tts.pong') resolve(true); });
    postMessage({ type: 'kavet.tts.ping' }, '*');
    setTimeout(() => resolve(false), ${withinMs});
  })`, { client: from.client, timeoutMs: withinMs + 30000 });
}

test('a kavet.tts.speak message reaches spd-say with the rate, the language and the cut text', { timeout: 60000 }, async () => {
  speech.clear();
  const raw = '     ' + 'سلام به کاوت، نوبت شماست. '.repeat(30).slice(0, 595);
  assert.equal(raw.length, 600);
  const said = raw.slice(0, 400).trim();
  await post(panel, { type: 'kavet.tts.speak', text: raw, lang: 'fa-IR', rate: 1.5 });
  const runs = await spdRuns(2, 'the speaking run');
  // The stop run first, so that the new text replaces what is being said.
  assert.deepEqual(runs, [['-C'], ['-r', '50', '-l', 'fa', '--', said]]);
  assert.ok(speech.runs('which').length >= 1);
  assert.ok(speech.runs('which').every((a) => JSON.stringify(a) === '["spd-say"]'), JSON.stringify(speech.runs('which')));
});

test('ping and stop through the bridge', { timeout: 60000 }, async () => {
  assert.equal(await pinged(panel, { withinMs: 30000 }), true);
  speech.clear();
  await post(panel, { type: 'kavet.tts.stop' });
  assert.deepEqual(await spdRuns(1, 'the stop run'), [['-C']]);
});

test('tts_speak passes rate, language and text as the tool expects', { timeout: 90000 }, async () => {
  const emoji = 'a'.repeat(399) + '😀' + 'b'.repeat(50);
  const cases = [
    [{ text: 'salam', rate: 0.25, lang: 'en_US' }, ['-r', '-75', '-l', 'en', '--', 'salam']],
    [{ text: 'salam', rate: null, lang: '' }, ['-r', '0', '-l', '', '--', 'salam']],
    [{ text: 'salam', lang: null }, ['-r', '0', '--', 'salam']],
    [{ text: '-C --help', rate: 5 }, ['-r', '100', '--', '-C --help']],
    [{ text: '  salam\n', rate: 0, lang: 'de' }, ['-r', '-90', '-l', 'de', '--', '  salam\n']],
    [{ text: 'x', rate: 0.5, lang: 'fa-IR_x' }, ['-r', '-50', '-l', 'fa', '--', 'x']],
    // cut to 400 characters, not bytes or UTF-16 units
    [{ text: emoji }, ['-r', '0', '--', 'a'.repeat(399) + '😀']],
    [{ text: 'ک'.repeat(450) }, ['-r', '0', '--', 'ک'.repeat(400)]],
  ];
  for (const [args, argv] of cases) {
    speech.clear();
    assert.deepEqual(await call(fx, panel, 'tts_speak', args), { ok: null }, JSON.stringify(args));
    assert.deepEqual(await spdRuns(2, JSON.stringify(args)), [['-C'], argv], JSON.stringify(args));
  }
});

test('a blank text starts nothing', { timeout: 60000 }, async () => {
  speech.clear();
  for (const text of ['', '   ', ' \n\t\u00a0\u2003\u3000 ']) {
    assert.deepEqual(await call(fx, panel, 'tts_speak', { text, lang: 'fa' }), { ok: null }, JSON.stringify(text));
  }
  await post(panel, { type: 'kavet.tts.speak', text: '      ', lang: 'fa-IR' });
  await sleep(1500);
  assert.deepEqual(speech.runs('spd-say'), [], 'no stop run and no speaking run');
});

test('tts_available keeps its first answer; speak and stop look for the tool every time', { timeout: 60000 }, async () => {
  speech.setTool(false);
  try {
    speech.clear();
    assert.deepEqual(await call(fx, panel, 'tts_available'), { ok: true });
    assert.deepEqual(speech.runs('which'), [], 'no second probe');
    assert.deepEqual(await call(fx, panel, 'tts_speak', { text: 'salam' }), { err: 'no tts backend' });
    assert.deepEqual(await call(fx, panel, 'tts_stop'), { ok: null });
    assert.equal(speech.runs('which').length, 2);
    assert.deepEqual(speech.runs('spd-say'), []);
  } finally {
    speech.setTool(true);
  }
});

test('without a speech tool: false, "no tts backend", and a tool added later is used by speak only', { timeout: 90000 }, async () => {
  await e2e.stopPrograms();
  const none = makeSpeechStandins({ tool: false });
  const since = fx.reports.at(-1)?.seq ?? 0;
  e2e.startProgram({ name: 'tts-none', env: { PATH: none.path } });
  const page = await e2e.waitForLoad(fx, (r) => r.page === 'panel', { since });

  // The bridge's probe answers false: no pong, nothing spoken.
  assert.equal(await pinged(page), false);
  await post(page, { type: 'kavet.tts.speak', text: 'salam', lang: 'fa-IR', rate: 1 });
  await sleep(500);
  assert.equal(none.runs('which').length, 1, 'one probe for the document, no speak call');
  assert.deepEqual(await call(fx, page, 'tts_available'), { ok: false });
  assert.deepEqual(await call(fx, page, 'tts_speak', { text: 'salam' }), { err: 'no tts backend' });
  assert.deepEqual(await call(fx, page, 'tts_stop'), { ok: null });
  assert.deepEqual(none.runs('spd-say'), []);

  none.setTool(true);
  none.clear();
  assert.deepEqual(await call(fx, page, 'tts_available'), { ok: false }, 'the first answer stays');
  assert.deepEqual(none.runs('which'), []);
  assert.deepEqual(await call(fx, page, 'tts_speak', { text: 'salam', rate: 2 }), { ok: null });
  const runs = await e2e.waitFor(() => (none.runs('spd-say').length >= 2 ? none.runs('spd-say') : null),
                                 { timeoutMs: 10000, what: 'the speaking run' });
  assert.deepEqual(runs, [['-C'], ['-r', '100', '--', 'salam']]);
});
