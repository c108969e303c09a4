// Helpers for the shared sign-in scenarios: the keyring entry (through kavet-e2e-signin-vault,
// built beside the program), the sign-in directory's files, the program's one-shot modes, its
// "[kavet-signin] " lines and its threads.

import { execFileSync, spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { waitFor } from './harness.mjs';
import { addUser, issueTicket, signinState, SESSION_COOKIE } from '../fixture/routes/signin.mjs';

export { addUser, issueTicket, signinState, SESSION_COOKIE };

const PROGRAM = process.env.KAVET_DESKTOP_BIN;
const VAULT_TOOL = process.env.E2E_SIGNIN_VAULT_BIN ||
  (PROGRAM ? path.join(path.dirname(PROGRAM), 'kavet-e2e-signin-vault') : null);
export const SIGNIN_DIR = process.env.KAVET_SIGNIN_DIR;
export const WATCHER_THREAD = 'kv-signout';

// --------------------------------------------------------------------- keyring entry
function vault(args) {
  if (!VAULT_TOOL || !fs.existsSync(VAULT_TOOL)) throw new Error(`the vault tool is missing: ${VAULT_TOOL}`);
  const r = spawnSync(VAULT_TOOL, args, { encoding: 'utf8', timeout: 20000 });
  if (r.status !== 0 && r.status !== 3) {
    throw new Error(`kavet-e2e-signin-vault ${args[0]} failed (${r.status}/${r.signal}): ${r.stderr}`);
  }
  return r;
}

// The entry's text, or null when there is none.
export function readVaultText() {
  const r = vault(['read']);
  return r.status === 3 ? null : r.stdout;
}

// The entry parsed as JSON, or null when there is none.
export function readRecord() {
  const t = readVaultText();
  return t === null ? null : JSON.parse(t);
}

export function writeVaultText(text) { vault(['write', text]); }

// Locks the keyring's default collection over D-Bus, as a screen lock would. No prompt can
// unlock it in the sandbox: it stays locked for the rest of the scenario.
export function lockKeyring() {
  const call = (args) => execFileSync('gdbus', ['call', '--session', '--dest', 'org.freedesktop.secrets',
                                                 '--object-path', '/org/freedesktop/secrets', '--method', ...args],
                                      { encoding: 'utf8', timeout: 20000 });
  const alias = call(['org.freedesktop.Secret.Service.ReadAlias', 'default']);
  const collection = alias.match(/'([^']+)'/)[1];
  call(['org.freedesktop.Secret.Service.Lock', `['${collection}']`]);
}

// Waits for the keyring's unlock prompt (gcr-prompter's "Unlock Login Keyring" window on the
// sandbox's display) and dismisses it with Escape, as a user who does not unlock would.
export async function dismissUnlockPrompt({ timeoutMs = 20000 } = {}) {
  const id = await waitFor(() => {
    const r = spawnSync('xdotool', ['search', '--onlyvisible', '--name', 'Unlock'], { encoding: 'utf8' });
    return r.status === 0 ? r.stdout.trim().split('\n')[0] : null;
  }, { timeoutMs, what: 'the unlock prompt' });
  execFileSync('xdotool', ['windowfocus', '--sync', id, 'key', 'Escape'], { timeout: 10000 });
}

// What the vault tool says of the entry: {status, stdout, stderr} (status 1: a keyring error).
export function vaultRead() {
  return spawnSync(VAULT_TOOL, ['read'], { encoding: 'utf8', timeout: 20000 });
}
export function deleteVault() { vault(['delete']); }

// Stores a record as another desktop app of the platform would have left it.
export function writeRecord({ userId, refreshToken, updatedAt = Date.now() - 60000 }) {
  const text = JSON.stringify({ v: 1, user_id: userId, refresh_token: refreshToken, updated_at: updatedAt });
  writeVaultText(text);
  return text;
}

// --------------------------------------------------------------------- sign-in directory
export function stampPath() { return path.join(SIGNIN_DIR, 'signed-out-at'); }
export function lockPath() { return path.join(SIGNIN_DIR, 'device.lock'); }

export function readStamp() {
  try {
    return Number(fs.readFileSync(stampPath(), 'utf8').trim());
  } catch {
    return 0;
  }
}

// Holds the device lock as another app would: the lock file with a fresh modification time,
// touched every 500 ms so that it never looks stale. release() removes it.
export function holdDeviceLock() {
  fs.mkdirSync(SIGNIN_DIR, { recursive: true });
  fs.writeFileSync(lockPath(), `${process.pid}\n`, { flag: 'wx' });
  const touch = () => { try { const t = new Date(); fs.utimesSync(lockPath(), t, t); } catch { /* gone */ } };
  const timer = setInterval(touch, 500);
  return {
    release() {
      clearInterval(timer);
      try { fs.unlinkSync(lockPath()); } catch { /* gone */ }
    },
  };
}

// --------------------------------------------------------------------- the program
// Runs the program in a one-shot mode (or any arguments) to its end: {status, signal, stdout,
// stderr}. Asynchronous: the fixture in this process must keep answering while it runs.
export function runProgramOnce(args, { env = {}, timeoutMs = 30000 } = {}) {
  return new Promise((resolve) => {
    const child = spawn(PROGRAM, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    const timer = setTimeout(() => child.kill('SIGKILL'), timeoutMs);
    child.on('close', (status, signal) => { clearTimeout(timer); resolve({ status, signal, stdout, stderr }); });
    child.on('error', (e) => { clearTimeout(timer); resolve({ status: -1, signal: null, stdout, stderr: String(e) }); });
  });
}

// The "[kavet-signin] " lines the program has written so far, without the prefix.
export function signinLines(program) {
  return program.stderrText.split('\n').filter((l) => l.startsWith('[kavet-signin] '))
    .map((l) => l.slice('[kavet-signin] '.length));
}

// When each "[kavet-signin] " line that `match` (text or RegExp) names arrived, in order.
export function signinLineTimes(program, match) {
  const test = (l) => (match instanceof RegExp ? match.test(l) : l === match);
  const prefix = '[kavet-signin] ';
  return program.stderrText.split('\n').slice(0, program.stderrLineTimes.length)
    .flatMap((l, i) => (l.startsWith(prefix) && test(l.slice(prefix.length)) ? [program.stderrLineTimes[i]] : []));
}

export async function waitForSigninLine(program, match, { timeoutMs = 45000 } = {}) {
  const test = (l) => (match instanceof RegExp ? match.test(l) : l === match);
  return waitFor(() => signinLines(program).find(test), { timeoutMs, what: `the sign-in line ${match}` });
}

// The names of the process's threads (/proc/PID/task/*/comm).
export function threadNames(pid) {
  const dir = `/proc/${pid}/task`;
  const names = [];
  for (const t of fs.readdirSync(dir)) {
    try { names.push(fs.readFileSync(`${dir}/${t}/comm`, 'utf8').trim()); } catch { /* ended */ }
  }
  return names;
}

// The requests the fixture saw for a path (pathname, without the query).
export function requestsTo(fx, pathname, { host, since = 0 } = {}) {
  return fx.requests.filter((q) => q.path === pathname && (!host || q.host === host) && q.time >= since);
}

// The value of one cookie in a request's Cookie header, or null.
export function cookieOf(request, name) {
  const header = request.headers.cookie || '';
  for (const part of header.split(';')) {
    const [k, ...v] = part.trim().split('=');
    if (k === name) return v.join('=');
  }
  return null;
}

// The sign-in endpoint calls the fixture recorded, optionally only for one endpoint.
export function signinCalls(fx, endpoint) {
  return signinState(fx).calls.filter((c) => !endpoint || c.endpoint === endpoint);
}
