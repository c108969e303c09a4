// The text built into the program is the two script files, bridge first, and
// runs as one init script after the page globals.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { BRIDGE, GUARD, PANEL, makePage, makeShell, settle } from './page.mjs';

const dump = process.env.KAVET_PAGE_SCRIPTS_DUMP;

test('embedded text', { skip: !dump && 'needs the build (KAVET_PAGE_SCRIPTS_DUMP)' }, async (t) => {
  const embedded = execFileSync(dump).toString('utf8');

  await t.test('is the bridge then the guard, byte for byte', () => {
    assert.ok(BRIDGE.endsWith('\n') && GUARD.endsWith('\n'));
    assert.equal(embedded, BRIDGE + GUARD);
    assert.ok(!embedded.includes('@KAVET_'), 'every build setting is filled in');
  });

  await t.test('runs after the globals, twice without harm', async () => {
    const start = `${PANEL}/app/quenth?standalone=1&sv=1.0.0.2`;
    const shell = makeShell();
    const page = makePage({ href: `${PANEL}/`, shell });
    const script = `window.__KV_PANEL_URL=${JSON.stringify(start)};\nwindow.__KV_BOOT_LANG="fa";\n${embedded}`;
    page.run(script);
    page.run(script);
    assert.deepEqual(page.replaced, [start]);
    assert.equal(page.listeners.length, 1);
    const got = [];
    page.dispatch({ data: { type: 'kavet.tts.ping' }, origin: PANEL, source: { postMessage: (m) => got.push(m) } });
    await settle();
    assert.equal(got.length, 1);
    assert.equal(shell.calls.length, 1);
  });
});
