// Command calls made from a fixture page, and the X-side views of a window, for the command,
// window and speech scenarios.
import { execFileSync } from 'node:child_process';

import * as e2e from './harness.mjs';

// Calls cmd from the page of report `from` and settles with {ok: value} or {err: text}, as the
// page's promise settled. `argsJs` is a JavaScript expression for the arguments (so a scenario
// can pass a typed array); `args` is a value sent as JSON.
export async function call(fx, from, cmd, args = {}, { argsJs, timeoutMs } = {}) {
  const a = argsJs ?? JSON.stringify(args);
  const js = `window.__KV_SHELL__.core.invoke(${JSON.stringify(cmd)}, ${a})` +
             '.then((v) => ({ ok: v === undefined ? null : v }), (e) => ({ err: typeof e === "string" ? e : String(e && e.message || e) }))';
  return fx.pageEval(js, { client: from.client, timeoutMs });
}

// Starts cmd from the page without waiting for its answer (for a call whose answer cannot
// arrive, such as closing the calling window).
export async function fire(fx, from, cmd, args = {}) {
  const js = `setTimeout(() => { window.__KV_SHELL__.core.invoke(${JSON.stringify(cmd)}, ${JSON.stringify(args)})` +
             '.catch(() => {}); }, 20), true';
  return fx.pageEval(js, { client: from.client });
}

// xprop in a UTF-8 locale: under LANG=C it prints a title outside ASCII as octal escapes.
function xprop(id, ...props) {
  try {
    return execFileSync('xprop', ['-id', String(id), ...props],
                        { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], env: { ...process.env, LC_ALL: 'C.UTF-8' } });
  } catch {
    return '';
  }
}

// The window's title (_NET_WM_NAME) in full, or null.
export function windowName(id) {
  const m = xprop(id, '_NET_WM_NAME').match(/= (".*")\s*$/);
  try {
    return m ? JSON.parse(m[1]) : null;
  } catch {
    return null;
  }
}

// The process id the window's owner put on it (_NET_WM_PID), or null.
export function windowPid(id) {
  const m = xprop(id, '_NET_WM_PID').match(/= (\d+)/);
  return m ? Number(m[1]) : null;
}

// The decorations word of _MOTIF_WM_HINTS (0: none, 1: all), or null when the window has no
// such property (nothing was ever asked of the window manager).
export function motifDecorations(id) {
  const m = xprop(id, '_MOTIF_WM_HINTS').match(/= (.*)$/m);
  if (!m) return null;
  const words = m[1].split(',').map((s) => Number(s.trim()));
  return (words[0] & 0x2) ? words[2] : null;
}

// The window that has the keyboard focus.
export function focusedWindow() {
  try {
    return Number(execFileSync('xdotool', ['getwindowfocus'], { encoding: 'utf8' }).trim());
  } catch {
    return null;
  }
}

// Visible windows with exactly that title (any process).
export function windowsTitled(title) {
  return e2e.findWindows().filter((w) => windowName(w.id) === title);
}

// The newest load report of a page whose address satisfies test (a RegExp or a predicate).
export function waitForPage(fx, test, options = {}) {
  const pred = typeof test === 'function' ? test : (r) => test.test(r.href);
  return e2e.waitForLoad(fx, pred, { what: `a page load matching ${test}`, ...options });
}
