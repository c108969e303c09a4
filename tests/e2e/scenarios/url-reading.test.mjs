// The program's URL reader against the webview's own: for the WHATWG test inputs, every printable
// character in a panel address and some thousands of generated addresses (backslashes, tabs,
// userinfo, IPv4 and IPv6 forms, IDNA, percent-encoding, drive letters), the program must accept
// exactly what the webview accepts, with the same host and the same serialisation.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test, before, after } from 'node:test';
import { fileURLToPath } from 'node:url';

import * as e2e from '../lib/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const READER = path.join(path.dirname(process.env.KAVET_DESKTOP_BIN || '.'), 'kavet-e2e-url-read');
const CASES = path.join(here, '../../unit/url/whatwg_cases.json');

function inputs() {
  const out = JSON.parse(fs.readFileSync(CASES, 'utf8')).cases.map((c) => c[0]);
  const panel = `${e2e.PANEL_ORIGIN}/app/quenth`;
  for (let c = 0x20; c < 0x7f; c++) {
    const ch = String.fromCharCode(c);
    out.push(`${panel}/a${ch}b`, `${panel}?x=a${ch}b`, `${panel}#a${ch}b`, `https://a${ch}b.${e2e.BASE_DOMAIN}/`,
             `https://u${ch}v@${e2e.PANEL_HOST}/`, `https:${ch}${ch}${e2e.PANEL_HOST}/`, `file://a${ch}b/c${ch}d`);
  }
  const schemes = ['https:', 'http:', 'wss:', 'ftp:', 'file:', 'HTTPS:', 'sc:', 'kv-app:', 'mailto:'];
  const atoms = ['/', '\\', '//', '@', ':', '.', '..', '%2e', '?', '#', '[', ']', '%', '%41', '%zz', ' ', '\t', '\n',
                 'a', 'B', e2e.PANEL_HOST, 'evil.example', '0x7f', '0', '1', '256', '4294967295', 'xn--', 'xn--bcher-kva',
                 '\u00df', '\u00e4', '\u00ad', '\u200d', '\u05d0', '\u0661', '%C3%A4', '%FF', ':443', ':8', 'localhost', 'C:',
                 'c|', '|', '^', '`', '{', '}', "'", '"', '<', '>', '\u3002', '\uff21', '::1', '1.2.3.4', '%00'];
  let seed = 7;
  const next = (n) => { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed % n; };
  for (let k = 0; k < 20000; k++) {
    let s = schemes[next(schemes.length)] + (k % 2 ? '//' : '');
    for (let j = 1 + next(7); j > 0; j--) s += atoms[next(atoms.length)];
    out.push(s);
  }
  return out;
}

// The one place where this WebKit departs from the URL Standard, which the program follows (the
// Windows webview does not share WebKit's quirks): in "file://C:?x" it writes a slash after the
// drive letter ("file:///C:/?x"). The host is the same, and no address check admits file URLs.
function webviewDriveQuirk(ours, theirs) {
  return /^file:\/\/\/[A-Za-z]:[?#]/.test(ours) && theirs === ours.replace(/^(file:\/\/\/[A-Za-z]:)/, '$1/');
}

let fx;

before(async () => {
  fx = await e2e.startFixture();
  e2e.startProgram({ name: 'url-reading' });
});
after(() => e2e.stopAll());

test('the program reads every address as the webview does', { timeout: 120000 }, async () => {
  const panel = await e2e.waitForLoad(fx, (r) => r.page === 'panel');
  const all = inputs();
  const webview = [];
  for (let i = 0; i < all.length; i += 4000) {
    const js = `(${JSON.stringify(all.slice(i, i + 4000))}).map((s) => {
      try { const u = new URL(s); return { href: u.href, host: u.hostname }; } catch (e) { return null; } })`;
    webview.push(...await fx.pageEval(js, { client: panel.client, timeoutMs: 60000 }));
  }
  const ours = JSON.parse(execFileSync(READER, { input: JSON.stringify(all), maxBuffer: 1 << 28 }).toString());
  assert.equal(ours.length, all.length);

  const differ = [];
  let accepted = 0;
  for (let i = 0; i < all.length; i++) {
    if (webview[i]) accepted++;
    const same = webview[i] === null ? ours[i] === null
      : ours[i] !== null && ours[i].host === webview[i].host &&
        (ours[i].href === webview[i].href || webviewDriveQuirk(ours[i].href, webview[i].href));
    if (!same) differ.push({ input: all[i], program: ours[i], webview: webview[i] });
  }
  assert.deepEqual(differ.slice(0, 10), [], `${differ.length} of ${all.length} addresses read differently`);
  assert.ok(accepted > all.length / 4, `the webview accepted ${accepted} of ${all.length}`);
});
