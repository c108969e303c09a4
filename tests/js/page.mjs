// A fake page for the injected scripts: a vm context whose global plays the
// window, with just enough of location, document, session storage and
// postMessage for the scripts to run.
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

// The build hands over the substituted files; run by hand, the sources are
// substituted here with the default base domain.
export const BASE_DOMAIN = process.env.KAVET_PAGE_SCRIPTS_DIR
  ? (process.env.KAVET_BASE_DOMAIN || 'kavet.example').toLowerCase()
  : 'kavet.example';

function load(name) {
  const dir = process.env.KAVET_PAGE_SCRIPTS_DIR;
  if (dir) return fs.readFileSync(path.join(dir, name), 'utf8');
  const src = fs.readFileSync(path.join(here, '..', '..', 'scripts', name), 'utf8');
  return src.replaceAll('@KAVET_BASE_DOMAIN@', BASE_DOMAIN);
}

export const BRIDGE = load('desktop-bridge.js');
export const GUARD = load('scope-guard.js');

export const PANEL = `https://panel.${BASE_DOMAIN}`;

// Session storage backed by a Map; `mode` "throw-get" / "throw-set" / "throw-access"
// stands for storage the browser refuses.
export function makeStorage(mode = 'ok', map = new Map()) {
  const store = {
    map,
    getItem(k) {
      if (mode === 'throw-get') throw new Error('SecurityError');
      return map.has(k) ? map.get(k) : null;
    },
    setItem(k, v) {
      if (mode === 'throw-set') throw new Error('QuotaExceededError');
      map.set(k, String(v));
    },
  };
  return store;
}

// opts: href, origin (default: the origin of href), referrer (string, or a
// function that throws), inFrame, storage (from makeStorage, or 'throw-access'),
// shell (the value of window.__KV_SHELL__), now (ms), replaceThrows.
export function makePage(opts = {}) {
  const href = opts.href ?? `${PANEL}/app/quenth?standalone=1&sv=1.0.0.2`;
  let origin = opts.origin;
  if (origin === undefined) {
    try { origin = new URL(href).origin; } catch { origin = 'null'; }
  }
  const replaced = [];
  const listeners = [];
  const posted = [];
  const clock = { now: opts.now ?? 1_700_000_000_000 };

  const sandbox = {
    URL,
    console,
    location: {
      href,
      origin,
      replace(u) {
        if (opts.replaceThrows) throw new Error('navigation blocked');
        replaced.push(String(u));
      },
    },
    addEventListener(type, fn) { listeners.push({ type, fn }); },
    postMessage(message, targetOrigin) { posted.push({ to: 'self', message, targetOrigin }); },
  };
  sandbox.window = sandbox;
  sandbox.self = sandbox;
  sandbox.top = opts.inFrame ? { postMessage() {} } : sandbox;
  if (opts.shell !== undefined) sandbox.__KV_SHELL__ = opts.shell;

  const referrer = opts.referrer ?? '';
  sandbox.document = {};
  Object.defineProperty(sandbox.document, 'referrer', {
    get() { return typeof referrer === 'function' ? referrer() : referrer; },
  });

  const storage = opts.storage ?? makeStorage();
  Object.defineProperty(sandbox, 'sessionStorage', {
    get() {
      if (storage === 'throw-access') throw new Error('SecurityError');
      return storage;
    },
  });

  const ctx = vm.createContext(sandbox);
  vm.runInContext('Date', ctx).now = () => clock.now;

  return {
    ctx,
    win: sandbox,
    replaced,
    listeners,
    posted,
    clock,
    run(code) { vm.runInContext(code, ctx); },
    // Delivers a message event to every listener, as the browser would.
    dispatch(ev) {
      for (const l of listeners) if (l.type === 'message') l.fn(ev);
    },
  };
}

// A stand-in for window.__KV_SHELL__ that records every call. `available`
// decides the answer of tts_available: a value, 'reject', 'pending' (answered
// later through resolveAvailable) or 'not-a-promise'.
export function makeShell({ available = true } = {}) {
  const calls = [];
  let resolveAvailable;
  const shell = {
    calls,
    resolveAvailable: (v) => resolveAvailable(v),
    core: {
      invoke(cmd, args) {
        calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
        if (cmd !== 'tts_available') return Promise.resolve(null);
        if (available === 'reject') return Promise.reject(new Error('command tts_available not found'));
        if (available === 'not-a-promise') return true;
        if (available === 'pending') return new Promise((r) => { resolveAvailable = r; });
        return Promise.resolve(available);
      },
    },
  };
  return shell;
}

// Lets every pending promise callback run.
export const settle = () => new Promise((r) => setImmediate(r));
