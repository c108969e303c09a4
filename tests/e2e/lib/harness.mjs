// Helpers for end-to-end scenarios. A scenario is a `node --test` file that run-in-sandbox runs
// inside its private namespaces (see CMakeLists.txt); a typical one:
//
//   import { test, before, after } from 'node:test';
//   import * as e2e from '../lib/harness.mjs';
//   let fx;
//   before(async () => { fx = await e2e.startFixture(); });
//   after(() => e2e.stopAll());
//   test('...', async () => {
//     const app = e2e.startProgram({ name: 'main' });
//     const r = await fx.waitForReport((r) => r.page === 'panel' && r.kind === 'load');
//     const v = await fx.pageEval('window.__KV_SHELL__.core.invoke("kavet_app_ready", {})', { client: r.client });
//     await app.stop();
//   });
//
// Everything started here is stopped by stopAll() and, as a last resort, when the process exits.
//
// The fixture runs in the scenario's own process: while a synchronous child (spawnSync,
// execFileSync) runs, nothing is answered. Start a program that talks to the fixture (a one-shot
// sign-out, say) asynchronously.

import { spawn, spawnSync, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';

import { createFixture } from '../fixture/server.mjs';

export const PANEL_ORIGIN = process.env.KAVET_PANEL_ORIGIN || 'https://panel.kavet.example';
export const PANEL_HOST = new URL(PANEL_ORIGIN).hostname;
export const SIBLING_HOST = process.env.KAVET_SIBLING_HOST || 'www.kavet.example';
export const BASE_DOMAIN = process.env.KAVET_BASE_DOMAIN || 'kavet.example';
// The program's built-in start address.
export const PANEL_URL = `${PANEL_ORIGIN}/app/quenth?standalone=1&sv=1.0.0.2`;

export const ARTIFACTS = process.env.E2E_ARTIFACTS_DIR || path.resolve('e2e-artifacts');
const PROGRAM = process.env.KAVET_DESKTOP_BIN;
const XCLOSE = process.env.E2E_XCLOSE_BIN;

fs.mkdirSync(ARTIFACTS, { recursive: true });

const running = new Set(); // Program
const fixtures = new Set();

// --------------------------------------------------------------------- generic waiting
// Polls fn until it returns a truthy value (returned) or timeoutMs passes (throws, naming what).
export async function waitFor(fn, { timeoutMs = 45000, intervalMs = 200, what = 'a condition' } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() >= deadline) {
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}` +
                      (lastError ? ` (last error: ${lastError.message})` : ''));
    }
    await sleep(intervalMs);
  }
}

// The value of promise, or null when timeoutMs passes first; leaves no timer behind (a pending
// one would keep the test process alive).
export async function within(promise, timeoutMs) {
  let timer;
  const t = new Promise((resolve) => { timer = setTimeout(() => resolve(null), timeoutMs); });
  try {
    return await Promise.race([promise, t]);
  } finally {
    clearTimeout(timer);
  }
}

// --------------------------------------------------------------------- fixture
// The fixture panel server on 127.0.0.1:443 with the certificate run-in-sandbox made.
export async function startFixture(options = {}) {
  const fx = await createFixture({
    cert: fs.readFileSync(process.env.E2E_SERVER_CERT),
    key: fs.readFileSync(process.env.E2E_SERVER_KEY),
    ...options,
  });
  fixtures.add(fx);
  return fx;
}

// --------------------------------------------------------------------- the program
export class Program {
  constructor({ args = [], env = {}, name = 'program', bin = PROGRAM, cwd } = {}) {
    if (!bin) throw new Error('KAVET_DESKTOP_BIN is not set');
    this.name = name;
    this.args = args;
    const run = uniqueStem(name, ['.stderr.log', '.stdout.log']);
    this.stderrPath = `${run}.stderr.log`;
    this.stdoutPath = `${run}.stdout.log`;
    this.stderrText = '';
    // When each complete stderr line arrived (Date.now()), in order: a test that compares the
    // program's own timing reads these, not when it happened to poll.
    this.stderrLineTimes = [];
    this.stdoutText = '';
    this.exitCode = undefined;
    this.exitSignal = undefined;
    const childEnv = { ...process.env };
    for (const [k, v] of Object.entries(env)) {
      if (v === undefined || v === null) delete childEnv[k];
      else childEnv[k] = String(v);
    }
    // Its own process group, so that stopping it also stops WebKit's children.
    this.proc = spawn(bin, args, { env: childEnv, cwd, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    this.pid = this.proc.pid;
    const errOut = fs.createWriteStream(this.stderrPath);
    const stdOut = fs.createWriteStream(this.stdoutPath);
    this.proc.stderr.on('data', (d) => {
      const now = Date.now();
      this.stderrText += d;
      for (let i = d.indexOf(10); i !== -1; i = d.indexOf(10, i + 1)) this.stderrLineTimes.push(now);
      errOut.write(d);
    });
    this.proc.stdout.on('data', (d) => { this.stdoutText += d; stdOut.write(d); });
    this.exited = new Promise((resolve) => {
      this.proc.on('exit', (code, signal) => {
        this.exitCode = code;
        this.exitSignal = signal;
        resolve({ code, signal });
      });
      this.proc.on('error', (e) => {
        this.stderrText += `spawn error: ${e.message}\n`;
        this.exitCode = -1;
        resolve({ code: -1, signal: null });
      });
    });
    this.exited.then(() => { running.delete(this); errOut.end(); stdOut.end(); });
    running.add(this);
  }

  get alive() { return this.exitCode === undefined; }

  // Resolves with {code, signal} when the process ends; throws after timeoutMs.
  async waitExit({ timeoutMs = 30000 } = {}) {
    const r = await within(this.exited, timeoutMs);
    if (!r) throw new Error(`${this.name} did not exit within ${timeoutMs} ms`);
    return r;
  }

  async waitForStderr(re, { timeoutMs = 45000 } = {}) {
    return waitFor(() => re.test(this.stderrText), { timeoutMs, what: `${re} on ${this.name}'s stderr` });
  }

  // The program's visible top-level window with that title (a RegExp or exact text).
  async window({ title, timeoutMs = 45000 } = {}) {
    const ids = await waitFor(() => {
      if (!this.alive) throw new Error(`${this.name} exited (${this.exitCode}/${this.exitSignal}):\n${this.stderrText}`);
      const found = findWindows({ pid: this.pid });
      const named = found.filter((w) => !title || matchText(title, w.title));
      return named.length ? named : null;
    }, { timeoutMs, what: `a window of ${this.name}${title ? ` titled ${title}` : ''}` });
    return ids[0];
  }

  // Stops the whole process group: SIGTERM, then SIGKILL after graceMs.
  async stop({ graceMs = 5000 } = {}) {
    if (!this.alive) return this.exited;
    signalGroup(this.pid, 'SIGTERM');
    const r = await within(this.exited, graceMs);
    if (!r) {
      signalGroup(this.pid, 'SIGKILL');
      return this.exited;
    }
    signalGroup(this.pid, 'SIGKILL'); // leftovers of the group
    return r;
  }
}

export function startProgram(options = {}) {
  return new Program(options);
}

function signalGroup(pid, sig) {
  try { process.kill(-pid, sig); } catch { /* gone */ }
}

export async function stopPrograms() {
  await Promise.all([...running].map((p) => p.stop({ graceMs: 2000 })));
}

export async function stopAll() {
  await stopPrograms();
  await Promise.all([...fixtures].map((f) => f.close()));
  fixtures.clear();
}

process.on('exit', () => {
  for (const p of running) signalGroup(p.pid, 'SIGKILL');
});
for (const [sig, code] of [['SIGTERM', 143], ['SIGINT', 130]]) {
  process.once(sig, () => process.exit(code)); // runs the 'exit' hook above
}

// --------------------------------------------------------------------- X windows
function matchText(m, s) {
  return m instanceof RegExp ? m.test(s) : m === s;
}

function xdotool(args) {
  const r = spawnSync('xdotool', args, { encoding: 'utf8' });
  return r.status === 0 ? r.stdout.trim().split('\n').filter(Boolean) : [];
}

// Visible windows, optionally of one process or with a title matching the regular expression
// text `name`; each {id, title, width, height, x, y}.
export function findWindows({ pid, name } = {}) {
  const args = ['search', '--all', '--onlyvisible'];
  if (pid) args.push('--pid', String(pid));
  args.push('--name', name ?? '');
  return xdotool(args).map((id) => windowInfo(Number(id))).filter(Boolean);
}

// Title and inner geometry of a window, from xwininfo (the client area: the framework draws no
// decorations of its own and Xvfb has no window manager to add any).
export function windowInfo(id) {
  let out;
  try {
    out = execFileSync('xwininfo', ['-id', String(id)], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'],
                                                          env: { ...process.env, LC_ALL: 'C.UTF-8' } });
  } catch {
    return null;
  }
  const num = (label) => Number((out.match(new RegExp(`${label}:\\s+(-?\\d+)`)) || [])[1]);
  const titleMatch = out.match(/xwininfo: Window id: \S+ (?:"(.*)"|\(has no name\))/);
  return {
    id,
    title: titleMatch && titleMatch[1] !== undefined ? titleMatch[1] : '',
    x: num('Absolute upper-left X'),
    y: num('Absolute upper-left Y'),
    width: num('Width'),
    height: num('Height'),
    mapState: (out.match(/Map State:\s+(\S+)/) || [])[1],
  };
}

// The window's title as the window manager would show it (_NET_WM_NAME, UTF-8).
export function windowTitle(id) {
  try {
    // A UTF-8 locale, or xprop writes non-ASCII titles as octal escapes.
    const out = execFileSync('xprop', ['-id', String(id), '_NET_WM_NAME'],
                             { encoding: 'utf8', env: { ...process.env, LC_ALL: 'C.UTF-8' } });
    const m = out.match(/= "(.*)"\s*$/);
    return m ? JSON.parse(`"${m[1]}"`) : null;
  } catch {
    return null;
  }
}

// Closes a window as a user would (WM_DELETE_WINDOW).
export function closeWindow(id) {
  if (!XCLOSE) throw new Error('E2E_XCLOSE_BIN is not set');
  execFileSync(XCLOSE, [String(id)]);
}

// Saves a PNG of a window (or the whole screen) among the test's artifacts; returns its path.
export function screenshot(name, { window = 'root' } = {}) {
  const file = `${uniqueStem(name, ['.png'])}.png`;
  execFileSync('import', ['-window', String(window), file], { stdio: ['ignore', 'ignore', 'pipe'] });
  return file;
}

// ARTIFACTS/name, or name-2, name-3, ... so that no file with one of the suffixes exists yet.
function uniqueStem(name, suffixes) {
  const base = path.join(ARTIFACTS, name);
  let stem = base;
  for (let i = 2; suffixes.some((x) => fs.existsSync(stem + x)); i += 1) stem = `${base}-${i}`;
  return stem;
}

// --------------------------------------------------------------------- page helpers
// Navigates the page that made report `from` (its window) to target, and resolves with the first
// load report after that which satisfies predicate. The navigation is started after the eval has
// answered, so that the old page's answer is not lost with it.
export async function navigate(fx, from, target, predicate = () => true, options = {}) {
  const since = fx.reports.at(-1)?.seq ?? 0;
  await fx.pageEval(`setTimeout(() => { location.href = ${JSON.stringify(target)}; }, 20), true`,
                    { client: from.client });
  return waitForLoad(fx, predicate, { since, what: `a page load after navigating to ${target}`, ...options });
}

// The newest 'load' report of a page matching predicate: what a freshly loaded page saw.
export function waitForLoad(fx, predicate = () => true, options = {}) {
  return fx.waitForReport((r) => r.kind === 'load' && predicate(r), { what: 'a page load', ...options });
}
