// The offline page: when the main window's navigation fails, the program shows its own page
// (Persian, right to left, one English line, a retry button, the error code) and goes back to
// the panel address every ten seconds. Connection refused reads 12, a host that does not
// resolve 13. The offline page cannot report to the fixture (it is down), so the test reads it
// through WebKit's remote inspector (lib/page-probe.mjs, one session per program) and saves a
// screenshot of it. Times are read from the pages' own clocks (performance.timeOrigin) and the
// fixture's request log, never from how long the test itself took: the machine may be loaded.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test, before, after, beforeEach, afterEach } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../lib/harness.mjs';
import { freePort, PageProbe } from '../lib/page-probe.mjs';

let fx;
before(async () => { fx = await e2e.startFixture(); });
beforeEach(async () => {
  fx.reset();
  await fx.close(); // each case begins with the panel server down
});
const probes = new Set();
afterEach(async () => {
  await Promise.all([...probes].map((p) => p.close()));
  probes.clear();
  await e2e.stopPrograms();
});
after(() => e2e.stopAll());

const ERROR_LINE = 'کدِ خطا · error ';
const RETRY_MS = 10000;
// How late a retry may reach the fixture after its tick on a loaded machine; the tick after it
// would come a whole period later.
const RETRY_SLACK_MS = 5000;

// What the offline page shows, read in the page itself; null when another page is shown.
// `shownAt` (left out of the comparison) is when that offline page began to load.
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
    shownAt: performance.timeOrigin,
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
  const probe = new PageProbe(port);
  probes.add(probe);
  return { app, probe };
}

// Waits until the main window shows the offline page with that error code; gives what it shows.
async function offlinePage(app, probe, code, { timeoutMs = 60000 } = {}) {
  let seen = 'nothing yet';
  try {
    return await e2e.waitFor(async () => {
      if (!app.alive) throw new Error(`the program ended (${app.exitCode}/${app.exitSignal}):\n${app.stderrText}`);
      const page = await probe.evaluate(READ_PAGE);
      seen = JSON.stringify(page);
      return page && page.error === `${ERROR_LINE}${code}` ? page : null;
    }, { timeoutMs, intervalMs: 250, what: `the offline page with error ${code}` });
  } catch (e) {
    e.message += `; the window showed last: ${seen}`;
    throw e;
  }
}

function assertOfflinePage({ shownAt, ...page }, code) {
  assert.equal(typeof shownAt, 'number');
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

// The first request for the panel page at or after `time`, from the fixture's log.
function panelRequestAfter(time) {
  return fx.requests.find((r) => r.method === 'GET' && r.path === '/app/quenth' && r.time >= time);
}

test('panel server down: the offline page with error 12, then the panel again within ten seconds',
  { timeout: 120000 }, async () => {
    const { app, probe } = await startProgram('offline-refused');
    const first = await offlinePage(app, probe, 12);
    assertOfflinePage(first, 12);
    await screenshotOf(app, 'offline-refused');

    const since = fx.reports.at(-1)?.seq ?? 0;
    const listening = Date.now();
    await fx.listen();
    // The offline page shown now is the one whose next tick finds the server (a slow screenshot
    // may have let an earlier tick fail and show a fresh page).
    const current = await probe.evaluate(READ_PAGE).catch(() => null);
    const shownAt = current?.shownAt ?? first.shownAt;
    // The page's own retry brings the panel back; nobody clicks.
    const back = await e2e.waitForLoad(fx, (r) => r.page === 'panel', { since, timeoutMs: 45000 });
    assert.equal(back.href, e2e.PANEL_URL);
    assert.equal(back.panelUrl, e2e.PANEL_URL);
    const request = panelRequestAfter(listening);
    assert.ok(request, 'the fixture saw the retry');
    const after = request.time - shownAt;
    assert.ok(after >= RETRY_MS - 100 && after < RETRY_MS + RETRY_SLACK_MS,
              `the retry came ${Math.round(after)} ms after the offline page was shown`);
    assert.equal(await probe.evaluate(READ_PAGE), null, 'the offline page is gone');
  });

test('panel host unresolvable: error 13; a failed retry shows the new code; the button retries',
  { timeout: 180000 }, async () => {
    // A hosts file without the panel host, for this program alone; edited in place below.
    const hosts = path.join(fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'offline-hosts-')), 'hosts');
    const current = fs.readFileSync('/etc/hosts', 'utf8').split('\n');
    const withoutPanel = current.filter((l) => !l.split(/\s+/).slice(1).includes(e2e.PANEL_HOST)).join('\n');
    assert.notEqual(withoutPanel, current.join('\n'), 'the sandbox maps the panel host');
    fs.writeFileSync(hosts, withoutPanel);

    const { app, probe } = await startProgram('offline-unresolved', { hosts });
    assertOfflinePage(await offlinePage(app, probe, 13), 13);
    await screenshotOf(app, 'offline-unresolved');

    // The name resolves again but the server is still down: the next retry fails differently
    // and the page says so. Two periods: the first tick may have been on its way already.
    fs.writeFileSync(hosts, current.join('\n'));
    assertOfflinePage(await offlinePage(app, probe, 12, { timeoutMs: 2 * RETRY_MS }), 12);

    // The server is back and the user presses the button: no waiting for the next retry. The
    // page is read and clicked in one go, so its age is known at the click.
    const since = fx.reports.at(-1)?.seq ?? 0;
    const listening = Date.now();
    await fx.listen();
    // Clicked after the answer, so that the navigation cannot swallow it.
    const clicked = await probe.evaluate(`(() => {
      if (!document.getElementById('r')) return null;
      setTimeout(() => document.getElementById('r').click(), 20);
      return performance.timeOrigin;
    })()`);
    assert.equal(typeof clicked, 'number', 'the offline page was still shown at the click');
    const back = await e2e.waitForLoad(fx, (r) => r.page === 'panel', { since, timeoutMs: 45000 });
    assert.equal(back.href, e2e.PANEL_URL);
    const request = panelRequestAfter(listening);
    assert.ok(request, 'the fixture saw the retry');
    assert.ok(request.time < clicked + RETRY_MS,
              `the panel came back ${Math.round(request.time - clicked)} ms after the clicked page was shown: ` +
              'the interval, not the button');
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
      const { app, probe } = await startProgram(`offline-http-${status}`);
      assertOfflinePage(await offlinePage(app, probe, code), code);
      if (!back) return;
      const back200 = await e2e.waitForLoad(fx, (r) => r.page === 'panel', { timeoutMs: 15000 });
      assert.equal(back200.href, e2e.PANEL_URL);
      assert.deepEqual(fx.reports.filter((r) => r.kind === 'error-body'), [], 'the error body never ran');
    });
}
