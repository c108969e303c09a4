// The page benchmarks: the shipped program and the bare window side by side, against the e2e
// fixture panel server, inside tests/e2e/run-in-sandbox (bench/run starts it so).
//
//   start-up       spawn -> DOMContentLoaded of the panel page, interleaved pairs of program and bare
//                  window (which one goes first alternates)
//   memory         VmRSS of the spawned process, and summed over it and its WebKit processes (every
//                  descendant), page loaded and settled; its thread count
//   round trip     both programs up at once, the cases alternating between them: by payload (empty,
//                  1 KB, 64 KB, 1 MB, 8 MB; a flat object, a nested one, raw bytes) and by callers
//                  (1, 8, 64 at once), for an inline and a task command, against the same bodies
//                  fetched from kvbench:// in the bare window
//   page streaming 64 MiB of update chunks of 1 MiB and of 4 MiB, and the resident growth while one
//                  chunk of 4 MiB and one of 32 MiB is handled (peak over the chunk less before)
//   sign-in start  spawn -> session page with a shared record, against spawn -> panel page without;
//                  and the hand-off alone (handoff_bench), timed around the call
//
// Inputs (environment): KAVET_DESKTOP_BIN, BENCH_BARE_BIN, BENCH_SEED_BIN, BENCH_HANDOFF_BIN,
// BENCH_OUT (result JSON), BENCH_RUNS (start-up pairs, default 20), BENCH_SIGNIN_RUNS (default 10),
// BENCH_PARTS (which of startup,roundtrip,stream,signin to run; default all).
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../../tests/e2e/lib/harness.mjs';

const BARE = process.env.BENCH_BARE_BIN;
const SEED = process.env.BENCH_SEED_BIN;
const HANDOFF = process.env.BENCH_HANDOFF_BIN;
const OUT = process.env.BENCH_OUT;
const RUNS = Number(process.env.BENCH_RUNS || 20);
const SIGNIN_RUNS = Number(process.env.BENCH_SIGNIN_RUNS || 10);
const PARTS = new Set((process.env.BENCH_PARTS || 'startup,roundtrip,stream,signin').split(','));
const SETTLE_MS = 1500; // after DOMContentLoaded, before memory is read

for (const [name, v] of Object.entries({ KAVET_DESKTOP_BIN: process.env.KAVET_DESKTOP_BIN, BENCH_BARE_BIN: BARE,
                                         BENCH_SEED_BIN: SEED, BENCH_HANDOFF_BIN: HANDOFF, BENCH_OUT: OUT })) {
  if (!v) { console.error(`page_bench: ${name} is not set`); process.exit(2); }
}

// A program stopped in the middle of a request leaves the fixture's reader of that request
// with an "aborted" error it does not catch; that is the end of one request, not of the run.
process.on('unhandledRejection', (e) => {
  if (e && (e.code === 'ECONNRESET' || e.message === 'aborted')) return;
  console.error(e);
  process.exit(1);
});

function log(line) { process.stderr.write(`bench: ${line}\n`); }

// Every fixture page reports the wall-clock time of its DOMContentLoaded.
const DCL_SCRIPT = `(function () {
  function send() { window.fixture.report('dcl', { t: performance.timeOrigin + performance.now() }); }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', send);
  else send();
})();`;

const fx = await e2e.startFixture();
fx.setPageScript('*', DCL_SCRIPT);

// The sign-in endpoints the start-up hand-off calls, answering at once; the times bound the two
// requests as the server sees them (first connection accepted .. ticket answered).
const signin = { connections: [], refreshAt: [], ticketDoneAt: [] };
fx.server.on('connection', () => signin.connections.push(performance.timeOrigin + performance.now()));
let tokenSeq = 0;
fx.route('POST', '/api/auth/refresh', (ctx) => {
  signin.refreshAt.push(performance.timeOrigin + performance.now());
  tokenSeq += 1;
  ctx.json(200, { token: `bench-access-${tokenSeq}-0123456789`, refreshToken: `bench-refresh-${tokenSeq}-0123456789` });
});
fx.route('POST', '/api/sso/ticket', (ctx) => {
  ctx.json(200, { ticket: `bench-ticket-${tokenSeq}-0123456789abcdef` });
  signin.ticketDoneAt.push(performance.timeOrigin + performance.now());
});
fx.route('GET', '/api/sso/session', fx.page('session', { title: 'session page (fixture)' }));

// The panel page once more, cross-origin isolated: there WebKit's performance.now() has a 20 µs
// resolution instead of 1 ms, fine enough to time a single call. Same page, same headers for
// both sides.
const ISOLATED_URL = `${e2e.PANEL_ORIGIN}/app/quenth/bench`;
fx.route('GET', '/app/quenth/bench', (ctx) => ctx.html(200, fx.renderPage('panel', ctx, { title: 'Quenth panel (fixture)', body: '' }), {
  'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' }));

const lastSeq = () => fx.reports.at(-1)?.seq ?? 0;

// Starts bin (the program when undefined) and waits for the DOMContentLoaded of a page of kind
// `page`; the time is from just before the spawn to the page's own clock reading.
async function start({ bin, page = 'panel', name, url }) {
  const since = lastSeq();
  const args = url ? [url] : bin ? [e2e.PANEL_URL] : [];
  const t0 = performance.timeOrigin + performance.now();
  const proc = e2e.startProgram({ bin, args, name });
  // When the start-up hand-off logs its outcome: the sign-in part of the start, without the
  // page load's noise.
  let handoffAt = null;
  proc.proc.stderr.on('data', (d) => {
    if (handoffAt === null && String(d).includes('[kavet-signin] start:')) {
      handoffAt = performance.timeOrigin + performance.now();
    }
  });
  let report;
  try {
    report = await fx.waitForReport((r) => r.kind === 'dcl' && r.page === page,
                                    { since, timeoutMs: 60000, what: `${name}: DOMContentLoaded of ${page}` });
  } catch (e) {
    await proc.stop();
    throw new Error(`${e.message.split('\n')[0]}\n${proc.stderrText}`);
  }
  return { proc, t0, ms: report.t - t0, report, handoffMs: () => (handoffAt === null ? null : handoffAt - t0) };
}

function status(pid) {
  try { return fs.readFileSync(`/proc/${pid}/status`, 'utf8'); } catch { return ''; }
}
const statusKiB = (pid, field) => Number((status(pid).match(new RegExp(`^${field}:\\s+(\\d+)\\s+kB`, 'm')) || [])[1] || 0);
const threads = (pid) => Number((status(pid).match(/^Threads:\s+(\d+)/m) || [])[1] || 0);

// The process and all its descendants (WebKit's web and network processes, through any helper).
function tree(pid) {
  const parent = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
    } catch { /* gone meanwhile */ }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i += 1) {
    for (const [child, p] of parent) if (p === all[i]) all.push(child);
  }
  return all;
}
function memory(pid) {
  const pids = tree(pid);
  return { own: statusKiB(pid, 'VmRSS'), tree: pids.reduce((sum, p) => sum + statusKiB(p, 'VmRSS'), 0),
           processes: pids.length, threads: threads(pid) };
}

const results = { runs: RUNS, signinRuns: SIGNIN_RUNS, settleMs: SETTLE_MS, load: {} };
const loadavg = () => fs.readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).map(Number);
results.load.start = loadavg();

// ------------------------------------------------------------------ start-up and memory
if (PARTS.has('startup')) {
const sides = { program: undefined, bare: BARE };
for (const [side, bin] of Object.entries(sides)) { // warm-up: profile folders, file cache
  const { proc } = await start({ bin, name: `warm-${side}` });
  await proc.stop();
}
results.startup = { program: [], bare: [] };
results.memory = { program: [], bare: [] };
for (let i = 0; i < RUNS; i += 1) {
  // Alternate which side goes first, so that neither always inherits the other's leftovers.
  const order = i % 2 ? ['bare', 'program'] : ['program', 'bare'];
  for (const side of order) {
    const { proc, ms } = await start({ bin: sides[side], name: `start-${side}` });
    results.startup[side].push(ms);
    await sleep(SETTLE_MS);
    results.memory[side].push(memory(proc.pid));
    await proc.stop();
  }
  const m = (side) => results.memory[side].at(-1);
  log(`start-up ${i + 1}/${RUNS}: program ${results.startup.program.at(-1).toFixed(0)} ms ` +
      `(${(m('program').own / 1024).toFixed(1)} / ${(m('program').tree / 1024).toFixed(1)} MiB), ` +
      `bare ${results.startup.bare.at(-1).toFixed(0)} ms ` +
      `(${(m('bare').own / 1024).toFixed(1)} / ${(m('bare').tree / 1024).toFixed(1)} MiB)`);
}
results.load.afterStartup = loadavg();
}

// ------------------------------------------------------------------ the page side of the calls
// Defined once in each page: the payloads, and a caller for either side. The bare window's call
// is the program's invoke() word for word, sent to kvbench:// instead.
const PAGE_LIB = `
  if (!window.__bench) {
    const bareInvoke = (cmd, args) => {
      let body, type;
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) { body = args; type = 'application/octet-stream'; }
      else { body = JSON.stringify(args === undefined ? {} : args); type = 'application/json'; }
      return fetch('kvbench://localhost/' + encodeURIComponent(String(cmd)), { method: 'POST', body, headers: { 'Content-Type': type } })
        .then((r) => r.text().then((t) => { let v = null; if (t) { try { v = JSON.parse(t); } catch (e) { v = t; } } if (r.ok) return v; throw v; }));
    };
    // Every payload carries the task command's one argument: an op it refuses at once, so that
    // the task's figure is the channel's and the hop to the pool's, not a window operation's.
    const payload = (kind, size) => {
      if (kind === 'empty') return { op: 'bench' };
      if (kind === 'bytes') { const b = new Uint8Array(size); for (let i = 0; i < size; i += 4096) b[i] = i & 255; return b; }
      if (kind === 'flat') return { op: 'bench', data: 'QUJD'.repeat(Math.ceil(size / 4)).slice(0, size) };
      // Nested: an array of small records with numbers, booleans, escapes and non-ASCII text.
      const items = [];
      let n = 0;
      while (n < size) {
        const item = { id: items.length, name: 'item \\u00e9 "' + items.length + '"', tags: ['a', 'b'], ok: true, score: 1.5 };
        n += JSON.stringify(item).length + 1;
        items.push(item);
      }
      return { op: 'bench', items };
    };
    window.__bench = { bareInvoke, payload };
  }`;
const callOf = (side, cmd) => (side === 'program'
  ? `(args) => window.__KV_SHELL__.core.invoke('${cmd}', args).catch((e) => e)`
  : `(args) => window.__bench.bareInvoke('${cmd}', args).catch((e) => e)`);

// calls calls in all, by `callers` concurrent loops; each call timed on its own.
function roundTripScript(side, cmd, kind, size, calls, warm, callers) {
  return `${PAGE_LIB}
    const call = ${callOf(side, cmd)};
    const args = window.__bench.payload('${kind}', ${size});
    for (let i = 0; i < ${warm}; i++) await call(args);
    const d = [];
    let next = 0;
    const begin = performance.now();
    const loop = async () => {
      while (next < ${calls}) { next++; const t = performance.now(); await call(args); d.push(performance.now() - t); }
    };
    await Promise.all(Array.from({ length: ${callers} }, loop));
    return { durations: d, totalMs: performance.now() - begin };`;
}
// The update stream as the panel sends it: one begin, then chunks of chunkMiB decoded, 64 MiB in
// all. The bare window gets the same request bodies, to a handler that drains them.
function streamScript(side, chunkMiB) {
  return `${PAGE_LIB}
    const MiB = 1 << 20, size = ${chunkMiB} * MiB, n = 64 / ${chunkMiB};
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
    let bin = '';
    for (let i = 0; i < size; i += 0x8000) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    const data = btoa(bin);
    const begin = ${callOf(side, 'kavet_update_begin')}, chunk = ${callOf(side, 'kavet_update_chunk')};
    const t0 = performance.now();
    await begin({ filename: 'bench-page.deb', total: n * size });
    for (let i = 0; i < n; i++) {
      const r = await chunk({ data });
      if (typeof r === 'string') throw new Error('chunk refused: ' + r);
    }
    return { mibPerS: 64 / ((performance.now() - t0) / 1000) };`;
}
// Starts one chunk of chunkMiB and reports when it was answered; the caller reads the peak.
function oneChunkScript(side, chunkMiB) {
  return `${PAGE_LIB}
    const size = ${chunkMiB} << 20;
    const bytes = new Uint8Array(size);
    for (let i = 0; i < size; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
    let bin = '';
    for (let i = 0; i < size; i += 0x8000) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    window.__benchChunk = { data: btoa(bin) };
    bin = '';
    return true;`;
}
function sendChunkScript(side) {
  return `const chunk = ${callOf(side, 'kavet_update_chunk')};
    await (${callOf(side, "kavet_update_begin")})({ filename: "bench-peak.deb", total: 0 });
    const r = await chunk(window.__benchChunk);
    window.__benchChunk = null;
    return typeof r === 'string' ? r : 'ok';`;
}
// Peak resident size since the last reset (VmHWM; writing 5 to clear_refs resets it).
function resetPeak(pid) { fs.writeFileSync(`/proc/${pid}/clear_refs`, '5'); }

// ------------------------------------------------------------------ round trip, both up at once
if (PARTS.has('roundtrip') || PARTS.has('stream')) {
const prog = await start({ name: 'roundtrip-program', url: ISOLATED_URL });
const bare = await start({ bin: BARE, name: 'roundtrip-bare', url: ISOLATED_URL });
const client = { program: prog.report.client, bare: bare.report.client };
for (const side of ['program', 'bare']) {
  if (!(await fx.pageEval('self.crossOriginIsolated', { client: client[side] }))) {
    throw new Error(`the ${side}'s round-trip page is not cross-origin isolated: its timer is too coarse`);
  }
}
const pid = { program: prog.proc.pid, bare: bare.proc.pid };
const SIZES = (process.env.BENCH_SIZES ? JSON.parse(process.env.BENCH_SIZES) : [["empty", 0], ["1 KB", 1000], ["64 KB", 64000], ["1 MB", 1000000], ["8 MB", 8000000]]);
const callsFor = (size) => (size >= 8e6 ? [24, 3] : size >= 1e6 ? [60, 5] : [400, 30]);
const COMMANDS = [['inline', 'kavet_app_ready'], ['task', 'kavet_window_ctl']];
const cases = [];
for (const [kindName, cmd] of COMMANDS) {
  for (const [label, size] of SIZES) {
    const kinds = size === 0 ? ['empty'] : ['flat', 'nested', 'bytes'];
    for (const kind of kinds) cases.push({ run: kindName, cmd, kind, label, size, callers: 1 });
  }
  for (const callers of [8, 64]) cases.push({ run: kindName, cmd, kind: 'flat', label: '1 KB', size: 1000, callers });
}
results.roundtrip = [];
// Each case in batches that alternate between the two programs, so that a change in the
// machine's load falls on both sides alike.
const BATCHES = 4;
for (const c of PARTS.has('roundtrip') ? cases : []) {
  const [calls, warm] = callsFor(c.size);
  const perBatch = Math.ceil((c.callers > 1 ? calls * 2 : calls) / BATCHES);
  const sidesOf = ['program', 'bare'];
  const got = Object.fromEntries(sidesOf.map((s) => [s, { durations: [], totalMs: 0 }]));
  for (let b = 0; b < BATCHES; b += 1) {
    for (const side of b % 2 ? [...sidesOf].reverse() : sidesOf) {
      const r = await fx.pageEval(roundTripScript(side, c.cmd, c.kind, c.size, perBatch, b === 0 ? warm : 1, c.callers),
                                  { client: client[side], timeoutMs: 300000 });
      got[side].durations.push(...r.durations);
      got[side].totalMs += r.totalMs;
    }
  }
  results.roundtrip.push({ ...c, ...got });
  const med = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  log(`round trip ${c.run} ${c.kind} ${c.label} ×${c.callers}: program ${(med(got.program.durations) * 1000).toFixed(0)} µs, ` +
      `bare ${(med(got.bare.durations) * 1000).toFixed(0)} µs`);
}
results.load.afterRoundTrip = loadavg();

// ------------------------------------------------------------------ page streaming, both up at once
results.pageStream = {};
for (const chunkMiB of PARTS.has('stream') ? [1, 4] : []) {
  const runs = { program: [], bare: [] };
  for (let r = 0; r < 4; r += 1) {
    for (const side of r % 2 ? ['bare', 'program'] : ['program', 'bare']) {
      const got = await fx.pageEval(streamScript(side, chunkMiB), { client: client[side], timeoutMs: 300000 });
      runs[side].push(got.mibPerS);
    }
  }
  results.pageStream[`${chunkMiB}`] = runs;
  log(`page streaming ${chunkMiB} MiB chunks: program ${runs.program.map((x) => x.toFixed(0)).join(' ')} MiB/s, ` +
      `bare ${runs.bare.map((x) => x.toFixed(0)).join(' ')} MiB/s`);
}
results.chunkPeak = [];
for (const chunkMiB of PARTS.has('stream') ? [4, 32] : []) {
  const row = { chunkMiB };
  for (const side of ['program', 'bare']) {
    await fx.pageEval(oneChunkScript(side, chunkMiB), { client: client[side], timeoutMs: 120000 });
    await sleep(2500); // past the two seconds for which the channel keeps a spare body buffer
    resetPeak(pid[side]);
    const before = statusKiB(pid[side], 'VmRSS');
    const answer = await fx.pageEval(sendChunkScript(side), { client: client[side], timeoutMs: 120000 });
    const peak = statusKiB(pid[side], 'VmHWM');
    row[side] = { beforeKiB: before, peakKiB: peak, growthKiB: peak - before, answer };
  }
  results.chunkPeak.push(row);
  log(`one ${chunkMiB} MiB chunk: program +${(row.program.growthKiB / 1024).toFixed(1)} MiB, ` +
      `bare +${(row.bare.growthKiB / 1024).toFixed(1)} MiB`);
}
results.load.afterStreaming = loadavg();
await prog.proc.stop();
await bare.proc.stop();
}

// ------------------------------------------------------------------ sign-in start
function seed(...args) {
  const { status: code, stdout, stderr } = spawnSync(SEED, args, { encoding: 'utf8' });
  if (code !== 0) throw new Error(`seed_record ${args.join(' ')} failed: ${stderr}`);
  return stdout.trim() ? JSON.parse(stdout) : {};
}
// The hand-off alone, around the call; the two requests as the server saw them inside it.
async function handoffAlone() {
  const connFrom = signin.connections.length;
  const refreshFrom = signin.refreshAt.length;
  const run = spawn(HANDOFF, [e2e.PANEL_URL], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  run.stdout.on('data', (d) => { out += d; });
  run.stderr.on('data', (d) => { err += d; });
  const code = await new Promise((resolve) => run.on('exit', resolve));
  if (code !== 0) throw new Error(`handoff_bench failed (${code}): ${err}`);
  const r = JSON.parse(out);
  let requestsMs = 0;
  if (signin.refreshAt.length > refreshFrom) {
    const firstConn = signin.connections.slice(connFrom).find((t) => t >= r.t0 - 1) ?? signin.refreshAt.at(-1);
    requestsMs = signin.ticketDoneAt.at(-1) - firstConn;
  }
  return { ms: r.ms, requestsMs, address: r.address, log: err.trim() };
}

results.signin = { with: [], without: [], handoffWith: [], handoffWithout: [], vaultWriteMs: [] };
for (let i = 0; i < (PARTS.has('signin') ? SIGNIN_RUNS : 0); i += 1) {
  results.signin.vaultWriteMs.push(seed('put', 'bench-user', `bench-refresh-seed-${i}-0123456789`).write_ms);
  const refreshFrom = signin.refreshAt.length;
  const w = await start({ page: 'session', name: 'signin-with' });
  await w.proc.stop();
  if (signin.refreshAt.length !== refreshFrom + 1 || signin.ticketDoneAt.length !== refreshFrom + 1) {
    throw new Error(`expected one refresh and one ticket per start, saw ${signin.refreshAt.length - refreshFrom}`);
  }
  results.signin.with.push(w.ms);
  // The record the start renewed is there again for the hand-off alone.
  const hw = await handoffAlone();
  if (!hw.address.includes('/api/sso/session?ticket=')) throw new Error(`the hand-off alone did not hand off: ${hw.log}`);
  results.signin.handoffWith.push(hw);

  seed('delete');
  const wo = await start({ page: 'panel', name: 'signin-without' });
  await wo.proc.stop();
  results.signin.without.push(wo.ms);
  results.signin.handoffWithout.push(await handoffAlone());
  log(`sign-in start ${i + 1}/${SIGNIN_RUNS}: with record ${w.ms.toFixed(0)} ms, without ${wo.ms.toFixed(0)} ms; ` +
      `hand-off alone ${hw.ms.toFixed(1)} ms (requests ${hw.requestsMs.toFixed(1)} ms), ` +
      `without a record ${results.signin.handoffWithout.at(-1).ms.toFixed(1)} ms`);
}
results.load.end = loadavg();

fs.writeFileSync(OUT, JSON.stringify(results));
await e2e.stopAll();
process.exit(0);
