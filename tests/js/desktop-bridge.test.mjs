import test from 'node:test';
import assert from 'node:assert/strict';
import { BRIDGE, BASE_DOMAIN, PANEL, makePage, makeShell, settle } from './page.mjs';

// A bridge page with a recording shell; `source` collects what is posted back.
function bridgePage({ available = true, origin, shell } = {}) {
  const sh = shell === undefined ? makeShell({ available }) : shell;
  const page = makePage({ shell: sh, origin });
  page.run(BRIDGE);
  // The message comes from the page's realm: copy it so deepEqual compares plain data.
  const source = { got: [], postMessage(message, targetOrigin) { this.got.push({ message: { ...message }, targetOrigin }); } };
  // Pass `from` or `src` explicitly (even undefined) to override the defaults.
  const send = (data, ...rest) => page.dispatch({
    data,
    origin: rest.length > 0 ? rest[0] : PANEL,
    source: rest.length > 1 ? rest[1] : source,
  });
  return { page, shell: sh, source, send };
}

const cmds = (shell, name) => shell.calls.filter((c) => c.cmd === name);

test('install flags are set and a second load adds no second listener', async () => {
  const { page, shell, source, send } = bridgePage();
  assert.equal(page.win.__KAVET_DESKTOP_BRIDGE_INSTALLED__, true);
  assert.equal(page.win.__KAVET_DESKTOP__, true);
  page.run(BRIDGE);
  assert.equal(page.listeners.length, 1);
  send({ type: 'kavet.tts.ping' });
  await settle();
  assert.equal(source.got.length, 1);
  assert.equal(cmds(shell, 'tts_available').length, 1);
});

test('trusted origins', async (t) => {
  const cases = [
    ['own origin', PANEL, true],
    ['base domain', `https://${BASE_DOMAIN}`, true],
    ['subdomain', `https://www.${BASE_DOMAIN}`, true],
    ['deep subdomain, other scheme and port', `http://a.b.${BASE_DOMAIN}:8080`, true],
    ['upper-case host', `https://WWW.${BASE_DOMAIN.toUpperCase()}`, true],
    ['look-alike without the dot', `https://evil${BASE_DOMAIN}`, false],
    ['base domain as a prefix', `https://${BASE_DOMAIN}.evil.com`, false],
    ['localhost', 'http://localhost:5173', true],
    ['loopback address', 'http://127.0.0.1', true],
    ['other loopback address', 'http://127.0.0.2', false],
    ['unrelated site', 'https://example.com', false],
    ['opaque origin on a normal page', 'null', false],
    ['unparsable', 'not a url', false],
    ['empty', '', false],
    ['missing', undefined, false],
  ];
  for (const [name, origin, trusted] of cases) {
    await t.test(name, async () => {
      const { shell, source, send } = bridgePage();
      send({ type: 'kavet.tts.ping' }, origin);
      await settle();
      assert.equal(source.got.length, trusted ? 1 : 0);
      assert.equal(cmds(shell, 'tts_available').length, trusted ? 1 : 0);
    });
  }
});

test('messages that are not speech protocol messages are ignored', async (t) => {
  const cases = [
    ['no data', null],
    ['a string', 'kavet.tts.ping'],
    ['numeric type', { type: 7 }],
    ['other prefix', { type: 'kavet.ttsping' }],
    ['other protocol', { type: 'app.tts.ping' }],
    ['unknown speech type', { type: 'kavet.tts.pause' }],
  ];
  for (const [name, data] of cases) {
    await t.test(name, async () => {
      const { shell, source, send } = bridgePage();
      send(data);
      await settle();
      assert.deepEqual(shell.calls, []);
      assert.deepEqual(source.got, []);
    });
  }
});

test('speak arguments', async (t) => {
  const long = '  ' + 'a'.repeat(397) + ' ' + 'b'.repeat(200);
  const cases = [
    ['plain', { text: 'سلام' }, { text: 'سلام', lang: 'fa-IR', rate: 1 }],
    ['trimmed', { text: '\n  hello \t' }, { text: 'hello', lang: 'fa-IR', rate: 1 }],
    ['600 characters cut to 400 then trimmed', { text: long }, { text: 'a'.repeat(397), lang: 'fa-IR', rate: 1 }],
    ['cut counts UTF-16 units', { text: '😀'.repeat(300) }, { text: '😀'.repeat(200), lang: 'fa-IR', rate: 1 }],
    ['language kept', { text: 'x', lang: 'en-US' }, { text: 'x', lang: 'en-US', rate: 1 }],
    ['language not a string', { text: 'x', lang: 5 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    ['rate 2 kept', { text: 'x', rate: 2 }, { text: 'x', lang: 'fa-IR', rate: 2 }],
    ['rate 0.5 kept', { text: 'x', rate: 0.5 }, { text: 'x', lang: 'fa-IR', rate: 0.5 }],
    ['rate 0', { text: 'x', rate: 0 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    ['rate 2.5', { text: 'x', rate: 2.5 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    ['rate negative', { text: 'x', rate: -1 }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    ['rate NaN', { text: 'x', rate: NaN }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    ['rate a string', { text: 'x', rate: 'x' }, { text: 'x', lang: 'fa-IR', rate: 1 }],
    ['rate a numeric string', { text: 'x', rate: '2' }, { text: 'x', lang: 'fa-IR', rate: 1 }],
  ];
  for (const [name, msg, expected] of cases) {
    await t.test(name, async () => {
      const { shell, send } = bridgePage();
      send({ type: 'kavet.tts.speak', ...msg });
      await settle();
      assert.deepEqual(shell.calls, [
        { cmd: 'tts_available', args: {} },
        { cmd: 'tts_speak', args: expected },
      ]);
    });
  }
});

test('speak with nothing to say starts no probe', async (t) => {
  for (const [name, text] of [['spaces', '     '], ['empty', ''], ['not a string', 42], ['missing', undefined]]) {
    await t.test(name, async () => {
      const { shell, send } = bridgePage();
      send({ type: 'kavet.tts.speak', text });
      await settle();
      assert.deepEqual(shell.calls, []);
    });
  }
});

test('speech unavailable: nothing spoken, no pong, no stop', async (t) => {
  const shells = [
    ['answer false', () => makeShell({ available: false })],
    ['command rejected (not found)', () => makeShell({ available: 'reject' })],
    ['answer is not a promise', () => makeShell({ available: 'not-a-promise' })],
    ['no shell object', () => null],
    ['shell without core', () => ({})],
    ['core without invoke', () => ({ core: {} })],
    ['invoke throws', () => ({ core: { invoke() { throw new Error('boom'); } } })],
  ];
  for (const [name, make] of shells) {
    await t.test(name, async () => {
      const { shell, source, send } = bridgePage({ shell: make() });
      send({ type: 'kavet.tts.ping' });
      send({ type: 'kavet.tts.speak', text: 'hello' });
      send({ type: 'kavet.tts.stop' });
      send({ type: 'kavet.tts.ping' });
      await settle();
      assert.deepEqual(source.got, []);
      if (shell && shell.calls) {
        assert.deepEqual(shell.calls.map((c) => c.cmd), ['tts_available']);
      }
    });
  }
});

test('one probe per document; calls made while it is pending settle with false', async () => {
  const { shell, source, send } = bridgePage({ available: 'pending' });
  send({ type: 'kavet.tts.ping' });
  send({ type: 'kavet.tts.ping' });
  send({ type: 'kavet.tts.speak', text: 'early' });
  send({ type: 'kavet.tts.stop' });
  await settle();
  assert.deepEqual(source.got, [], 'nothing before the probe answers');
  assert.deepEqual(shell.calls.map((c) => c.cmd), ['tts_available']);

  shell.resolveAvailable(true);
  await settle();
  assert.equal(source.got.length, 1, 'only the first ping is answered');
  assert.deepEqual(shell.calls.map((c) => c.cmd), ['tts_available'], 'the early speak is dropped');

  for (let i = 0; i < 3; i++) send({ type: 'kavet.tts.ping' });
  send({ type: 'kavet.tts.speak', text: 'later' });
  send({ type: 'kavet.tts.stop' });
  await settle();
  assert.equal(source.got.length, 4, 'after a true answer every ping is answered');
  // Stop is answered at once, speak after the (remembered) probe answer.
  assert.deepEqual(shell.calls.map((c) => c.cmd).sort(), ['tts_available', 'tts_speak', 'tts_stop']);
  assert.deepEqual(cmds(shell, 'tts_stop')[0].args, {});
});

test('stop before any probe does nothing', async () => {
  const { shell, send } = bridgePage();
  send({ type: 'kavet.tts.stop' });
  await settle();
  assert.deepEqual(shell.calls, []);
});

test('a rejected speak or stop does not leak out of the page', async () => {
  const shell = makeShell();
  const invoke = shell.core.invoke;
  shell.core.invoke = (cmd, args) => (cmd === 'tts_available' ? invoke(cmd, args) : Promise.reject(new Error('no tts backend')));
  const { send } = bridgePage({ shell });
  send({ type: 'kavet.tts.speak', text: 'x' });
  await settle();
  send({ type: 'kavet.tts.stop' });
  await settle();
  // An unhandled rejection would fail this test file.
});

test('pong target', async (t) => {
  await t.test('to the event source with its origin', async () => {
    const { source, send } = bridgePage();
    send({ type: 'kavet.tts.ping' }, `https://www.${BASE_DOMAIN}`);
    await settle();
    assert.deepEqual(source.got, [{ message: { type: 'kavet.tts.pong' }, targetOrigin: `https://www.${BASE_DOMAIN}` }]);
  });
  await t.test('to the own window when the event has no source', async () => {
    const { page, send } = bridgePage();
    send({ type: 'kavet.tts.ping' }, PANEL, null);
    await settle();
    assert.equal(page.posted.length, 1);
    assert.equal(page.posted[0].to, 'self');
    assert.deepEqual({ ...page.posted[0].message }, { type: 'kavet.tts.pong' });
    assert.equal(page.posted[0].targetOrigin, PANEL);
  });
  await t.test('"*" for an opaque origin', async () => {
    const { source, send } = bridgePage({ origin: 'null' });
    send({ type: 'kavet.tts.ping' }, 'null');
    await settle();
    assert.deepEqual(source.got, [{ message: { type: 'kavet.tts.pong' }, targetOrigin: '*' }]);
  });
  await t.test('a failing post is ignored', async () => {
    const { send } = bridgePage();
    send({ type: 'kavet.tts.ping' }, PANEL, { postMessage() { throw new Error('detached'); } });
    await settle();
  });
});
