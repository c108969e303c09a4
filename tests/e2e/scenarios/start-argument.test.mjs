// The first command-line argument: an https address on the panel host is opened as typed and
// becomes the page's panel address; anything else is ignored for the built-in panel address.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test, before, after, beforeEach, afterEach } from 'node:test';

import * as e2e from '../lib/harness.mjs';

let fx;
before(async () => { fx = await e2e.startFixture(); });
beforeEach(() => fx.reset());
afterEach(() => e2e.stopPrograms());
after(() => e2e.stopAll());

const accepted = [
  // another path on the panel host: loaded exactly as given
  { arg: `${e2e.PANEL_ORIGIN}/app/other/deep?from=arg`, page: 'app' },
  // capitals in the host: the same host once parsed; the page global keeps the text as typed
  { arg: `https://${e2e.PANEL_HOST.toUpperCase()}/app/quenth?from=caps`, page: 'panel' },
  // characters the webview itself writes into panel addresses
  { arg: `${e2e.PANEL_ORIGIN}/app/quenth?from=chars&filter[status]=active&ids[]=1&p=50%&tags=a|b#/r/{id}`, page: 'panel' },
];
for (const { arg, page } of accepted) {
  test(`accepted first argument ${arg}`, { timeout: 120000 }, async () => {
    e2e.startProgram({ name: 'arg-accepted', args: [arg] });
    const r = await e2e.waitForLoad(fx, () => true);
    assert.equal(r.page, page);
    assert.equal(r.href, new URL(arg).href);
    assert.equal(r.panelUrl, arg);
    assert.equal(r.bootLang, '');
    assert.equal(r.desktop, true);
  });
}

const ignored = [
  `https://${e2e.SIBLING_HOST}/app/quenth?from=arg`,
  'https://evil.example/app/quenth?from=arg',
  `https://other.${e2e.BASE_DOMAIN}/app/quenth?from=arg`,
  `http://${e2e.PANEL_HOST}/app/other?from=arg`,
  // only the first argument counts: a valid address after an invalid one is not looked at
  ['--kavet-signin-state=1', `${e2e.PANEL_ORIGIN}/app/other?from=second`],
];
for (const args of ignored.map((a) => (Array.isArray(a) ? a : [a]))) {
  test(`ignored arguments ${args.join(' ')}`, { timeout: 120000 }, async () => {
    e2e.startProgram({ name: 'arg-ignored', args });
    const r = await e2e.waitForLoad(fx, () => true);
    assert.equal(r.page, 'panel');
    assert.equal(r.href, e2e.PANEL_URL);
    assert.equal(r.panelUrl, e2e.PANEL_URL);
    assert.ok(!fx.requests.some((q) => q.url.includes('from=')),
              `nothing of the argument was loaded: ${fx.requests.map((q) => q.host + q.url).join(', ')}`);
  });
}

// GTK reads none of the program's arguments: its own options neither stop the start (a display
// that does not exist) nor change the window (class, name, modules).
test('GTK options are not GTK\'s: --display, --class, --name, --gtk-module change nothing', { timeout: 120000 }, async () => {
  const app = e2e.startProgram({ name: 'arg-gtk',
                                 args: ['--display=:4242', '--class=Evil', '--name=evil', '--gtk-module=kv-no-such-module'] });
  const r = await e2e.waitForLoad(fx, () => true);
  assert.equal(r.href, e2e.PANEL_URL);
  const win = await app.window({ title: 'Quenth' });
  const wmClass = execFileSync('xprop', ['-id', String(win.id), 'WM_CLASS'], { encoding: 'utf8' });
  assert.match(wmClass, /= "main", "[^"]+"/);
  assert.doesNotMatch(wmClass, /evil/i);
  assert.doesNotMatch(app.stderrText, /kv-no-such-module|cannot open/, app.stderrText);
});
