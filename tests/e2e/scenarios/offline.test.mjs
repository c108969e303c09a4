// The offline page: when the main window's navigation fails, the program shows its own page
// (Persian, right to left, one English line, a retry button, the error code) and goes back to
// the panel address every ten seconds. Connection refused reads 12, a host that does not
// resolve 13. The offline page cannot report to the fixture (it is down), so the test reads it
// through WebKit's remote inspector (lib/page-probe.mjs) and saves a screenshot of it.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test, before, after, beforeEach, afterEach } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../lib/harness.mjs';
import { freePort, inspectorEvaluate } from '../lib/page-probe.mjs';

let fx;
before(async () => { fx = await e2e.startFixture(); });
beforeEach(async () => {
  fx.reset();
  await fx.close(); // each case begins with the panel server down
});
afterEach(() => e2e.stopPrograms());
after(() => e2e.stopAll());

const ERROR_LINE = 'کدِ خطا · error ';

// What the offline page shows, read in the page itself; null when another page is shown.
const READ_PAGE = `(() => {
  const small = document.querySelector('main > small');
  if (!small) return null;
  const button = document.getElementById('r');
  return {
    title: document.title,
    lang: document.documentElement.lang,
    dir: document.documentElement.dir,
    direction: getComputedStyle(document.body).direction,
    heading: document.querySelector('h1').textContent,
    persian: document.querySelector('main > p:not(.en)').textContent,
    english: document.querySelector('p.en').textContent,
    englishDirection: getComputedStyle(document.querySelector('p.en')).direction,
    button: button && button.tagName === 'BUTTON' ? button.textContent : null,
    error: small.textContent,
    retryAddress: typeof U === 'string' ? U : null,
  };
})()`;

// Starts the program with the inspector on; `hosts` (a file) replaces /etc/hosts for it alone,
// in a mount namespace of its own.
async function startProgram(name, { hosts } = {}) {
  const port = await freePort();
  const env = { WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` };
  const program = process.env.KAVET_DESKTOP_BIN;
  const options = hosts
    ? { bin: 'unshare', args: ['-m', '--', 'sh', '-c', 'mount --bind "$0" /etc/hosts && exec "$@"', hosts, program] }
    : {};
  const app = e2e.startProgram({ name, env, ...options });
  return { app, port };
}

// Waits until the main window shows the offline page with that error code; gives what it shows.
async function offlinePage(app, port, code, { timeoutMs = 30000 } = {}) {
  let seen = 'nothing yet';
  try {
    return await e2e.waitFor(async () => {
      if (!app.alive) throw new Error(`the program ended (${app.exitCode}/${app.exitSignal}):\n${app.stderrText}`);
      const page = await inspectorEvaluate(port, READ_PAGE);
      seen = JSON.stringify(page);
      return page && page.error === `${ERROR_LINE}${code}` ? page : null;
    }, { timeoutMs, intervalMs: 250, what: `the offline page with error ${code}` });
  } catch (e) {
    e.message += `; the window showed last: ${seen}`;
    throw e;
  }
}

function assertOfflinePage(page, code) {
  assert.deepEqual(page, {
    title: 'Quenth',
    lang: 'fa',
    dir: 'rtl',
    direction: 'rtl',
    heading: 'Quenth',
    persian: 'به کارسازِ کاوت دسترسی نیست. پیوندِ اینترنت را بررسی کنید؛ هر ده ثانیه خودمان دوباره میکوشیم.',
    english: 'The Kavet server cannot be reached. Check the internet connection — we retry every 10 seconds.',
    englishDirection: 'ltr',
    button: 'دوباره بکوش · Retry',
    error: `${ERROR_LINE}${code}`,
    // the built-in address, whose query holds an ampersand, unchanged
    retryAddress: e2e.PANEL_URL,
  });
}

async function screenshotOf(app, name) {
  const win = await app.window({ title: 'Quenth' });
  await sleep(500); // let the page's paint land
  return e2e.screenshot(name, { window: win.id });
}

test('panel server down: the offline page with error 12, then the panel again within ten seconds',
  { timeout: 120000 }, async () => {
    const { app, port } = await startProgram('offline-refused');
    assertOfflinePage(await offlinePage(app, port, 12), 12);
    await screenshotOf(app, 'offline-refused');

    const since = fx.reports.at(-1)?.seq ?? 0;
    await fx.listen();
    // The page's own retry, every 10 s, brings the panel back; nobody clicks.
    const back = await e2e.waitForLoad(fx, (r) => r.page === 'panel', { since, timeoutMs: 15000 });
    assert.equal(back.href, e2e.PANEL_URL);
    assert.equal(back.panelUrl, e2e.PANEL_URL);
    assert.equal(await inspectorEvaluate(port, READ_PAGE), null, 'the offline page is gone');
  });

test('panel host unresolvable: error 13; a failed retry shows the new code; the button retries',
  { timeout: 120000 }, async () => {
    // A hosts file without the panel host, for this program alone; edited in place below.
    const hosts = path.join(fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'offline-hosts-')), 'hosts');
    const current = fs.readFileSync('/etc/hosts', 'utf8').split('\n');
    const withoutPanel = current.filter((l) => !l.split(/\s+/).slice(1).includes(e2e.PANEL_HOST)).join('\n');
    assert.notEqual(withoutPanel, current.join('\n'), 'the sandbox maps the panel host');
    fs.writeFileSync(hosts, withoutPanel);

    const { app, port } = await startProgram('offline-unresolved', { hosts });
    assertOfflinePage(await offlinePage(app, port, 13), 13);
    await screenshotOf(app, 'offline-unresolved');

    // The name resolves again but the server is still down: the next retry fails differently
    // and the page says so.
    fs.writeFileSync(hosts, current.join('\n'));
    assertOfflinePage(await offlinePage(app, port, 12, { timeoutMs: 20000 }), 12);

    // The server is back and the user presses the button: no waiting for the next retry (the
    // offline page was just shown, so its interval is ten seconds away).
    const since = fx.reports.at(-1)?.seq ?? 0;
    await fx.listen();
    // Clicked after the answer, so that the navigation cannot swallow it.
    await inspectorEvaluate(port, "setTimeout(() => document.getElementById('r').click(), 20), true");
    const back = await e2e.waitForLoad(fx, (r) => r.page === 'panel', { since, timeoutMs: 7000 });
    assert.equal(back.href, e2e.PANEL_URL);
  });

// An HTTP error for the top document is a failed navigation, as the Windows webview reports it:
// the offline page replaces the server's error body (whose script never runs) and the retry
// brings the panel back once it answers 200. That webview gives 401 and 407 error codes of their
// own and 0 for every other status.
const ERROR_BODY = `<!doctype html><p>server error</p><script>fetch('/report', { method: 'POST',
  headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ kind: 'error-body' }) });</script>`;
for (const [status, code, back] of [[404, 0, true], [503, 0, true], [401, 17, false]]) {
  test(`panel answers ${status}: the offline page with error ${code}${back ? ', then the panel' : ''}`,
    { timeout: 120000 }, async () => {
      await fx.listen();
      fx.override('/app/quenth', { status, body: ERROR_BODY, times: 1 });
      const { app, port } = await startProgram(`offline-http-${status}`);
      assertOfflinePage(await offlinePage(app, port, code), code);
      if (!back) return;
      const back200 = await e2e.waitForLoad(fx, (r) => r.page === 'panel', { timeoutMs: 15000 });
      assert.equal(back200.href, e2e.PANEL_URL);
      assert.deepEqual(fx.reports.filter((r) => r.kind === 'error-body'), [], 'the error body never ran');
    });
}
