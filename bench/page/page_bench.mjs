// The page benchmarks: the shipped program and the bare window side by side, against the e2e
// fixture panel server, inside tests/e2e/run-in-sandbox (bench/run starts it so).
//
//   start-up       spawn -> DOMContentLoaded of the panel page, alternating program and bare window
//   memory         VmRSS of the spawned process itself (not WebKit's children), page loaded and settled
//   round trip     1,000 sequential inline commands against 1,000 empty fetches to kvbench://
//   page streaming 64 MiB of update chunks sent by the page through the command channel
//   sign-in start  spawn -> session page with a shared record, against spawn -> panel page without
//
// Inputs (environment): KAVET_DESKTOP_BIN, BENCH_BARE_BIN, BENCH_SEED_BIN, BENCH_OUT (result JSON),
// BENCH_RUNS (start-ups per side, default 10), BENCH_SIGNIN_RUNS (default 5).
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

import * as e2e from '../../tests/e2e/lib/harness.mjs';

const BARE = process.env.BENCH_BARE_BIN;
const SEED = process.env.BENCH_SEED_BIN;
const OUT = process.env.BENCH_OUT;
const RUNS = Number(process.env.BENCH_RUNS || 10);
const SIGNIN_RUNS = Number(process.env.BENCH_SIGNIN_RUNS || 5);
const SETTLE_MS = 1500; // after DOMContentLoaded, before memory is read
const CALLS = 1000;
const WARM_CALLS = 100;

for (const [name, v] of Object.entries({ KAVET_DESKTOP_BIN: process.env.KAVET_DESKTOP_BIN, BENCH_BARE_BIN: BARE,
                                         BENCH_SEED_BIN: SEED, BENCH_OUT: OUT })) {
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

function rssKiB(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number((status.match(/^VmRSS:\s+(\d+)\s+kB/m) || [])[1]);
}

const results = { runs: RUNS, signinRuns: SIGNIN_RUNS, settleMs: SETTLE_MS };

// ------------------------------------------------------------------ start-up and memory
const sides = { program: undefined, bare: BARE };
for (const [side, bin] of Object.entries(sides)) { // warm-up: profile folders, file cache
  const { proc } = await start({ bin, name: `warm-${side}` });
  await proc.stop();
}
results.startup = { program: [], bare: [] };
results.rss = { program: [], bare: [] };
for (let i = 0; i < RUNS; i += 1) {
  // Alternate which side goes first, so that neither always inherits the other's leftovers.
  const order = i % 2 ? ['bare', 'program'] : ['program', 'bare'];
  for (const side of order) {
    const { proc, ms } = await start({ bin: sides[side], name: `start-${side}` });
    results.startup[side].push(ms);
    await sleep(SETTLE_MS);
    results.rss[side].push(rssKiB(proc.pid));
    await proc.stop();
  }
  log(`start-up ${i + 1}/${RUNS}: program ${results.startup.program.at(-1).toFixed(0)} ms, ` +
      `bare ${results.startup.bare.at(-1).toFixed(0)} ms`);
}

// ------------------------------------------------------------------ round trip
function roundTripScript(call) {
  return `
    const call = ${call};
    for (let i = 0; i < ${WARM_CALLS}; i++) await call();
    const d = new Array(${CALLS});
    const begin = performance.now();
    for (let i = 0; i < ${CALLS}; i++) {
      const t = performance.now();
      await call();
      d[i] = performance.now() - t;
    }
    return { durations: d, totalMs: performance.now() - begin };`;
}
// The update stream as the panel sends it: one begin, then 64 chunks of 1 MiB decoded. The bare
// window gets the same 64 request bodies, to a handler that drains them: the transport floor.
function streamScript(begin, chunk) {
  return `
    const MiB = 1 << 20, n = 64, reps = 3;
    const bytes = new Uint8Array(MiB);
    for (let i = 0; i < MiB; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
    let bin = '';
    for (let i = 0; i < MiB; i += 0x8000) bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    const data = btoa(bin);
    const begin = ${begin}, chunk = ${chunk};
    const runs = [];
    for (let r = 0; r < reps; r++) {
      const t0 = performance.now();
      await begin(n * MiB);
      for (let i = 0; i < n; i++) await chunk(data);
      runs.push(n / ((performance.now() - t0) / 1000));
    }
    return { runs };`;
}
const bareCall = (cmd, body) => `fetch('kvbench://localhost/${cmd}', { method: 'POST', body: ${body},
                                   headers: { 'Content-Type': 'application/json' } }).then((r) => r.text())`;
results.roundtrip = {};
results.pageStream = {};
{
  const { proc, report } = await start({ name: 'roundtrip-program', url: ISOLATED_URL });
  if (!(await fx.pageEval('self.crossOriginIsolated', { client: report.client }))) {
    throw new Error('the round-trip page is not cross-origin isolated: its timer is too coarse');
  }
  results.roundtrip.program = await fx.pageEval(
    roundTripScript(`() => window.__KV_SHELL__.core.invoke('kavet_app_ready', {})`),
    { client: report.client, timeoutMs: 120000 });
  results.pageStream.program = await fx.pageEval(streamScript(
    `(total) => window.__KV_SHELL__.core.invoke('kavet_update_begin', { filename: 'bench-page.deb', total })`,
    `(data) => window.__KV_SHELL__.core.invoke('kavet_update_chunk', { data })`),
    { client: report.client, timeoutMs: 180000 });
  await proc.stop();
}
{
  const { proc, report } = await start({ bin: BARE, name: 'roundtrip-bare', url: ISOLATED_URL });
  results.roundtrip.bare = await fx.pageEval(roundTripScript(`() => ${bareCall('kavet_app_ready', "'{}'")}`),
                                             { client: report.client, timeoutMs: 120000 });
  results.pageStream.bare = await fx.pageEval(streamScript(
    `(total) => ${bareCall('kavet_update_begin', "JSON.stringify({ filename: 'bench-page.deb', total })")}`,
    `(data) => ${bareCall('kavet_update_chunk', 'JSON.stringify({ data })')}`),
    { client: report.client, timeoutMs: 180000 });
  await proc.stop();
}
log(`round trip: program ${results.roundtrip.program.totalMs.toFixed(0)} ms, ` +
    `bare ${results.roundtrip.bare.totalMs.toFixed(0)} ms for ${CALLS} calls`);
log(`page streaming: program ${results.pageStream.program.runs.map((x) => x.toFixed(0)).join(' ')} MiB/s, ` +
    `bare ${results.pageStream.bare.runs.map((x) => x.toFixed(0)).join(' ')} MiB/s`);

// ------------------------------------------------------------------ sign-in start
function seed(...args) {
  const { status, stdout, stderr } = spawnSync(SEED, args, { encoding: 'utf8' });
  if (status !== 0) throw new Error(`seed_record ${args.join(' ')} failed: ${stderr}`);
  return stdout.trim() ? JSON.parse(stdout) : {};
}

results.signin = { with: [], without: [], requestsMs: [], handoffWith: [], handoffWithout: [], vaultWriteMs: [] };
for (let i = 0; i < SIGNIN_RUNS; i += 1) {
  results.signin.vaultWriteMs.push(seed('put', 'bench-user', `bench-refresh-seed-${i}-0123456789`).write_ms);
  const connFrom = signin.connections.length;
  const refreshFrom = signin.refreshAt.length;
  const w = await start({ page: 'session', name: 'signin-with' });
  await w.proc.stop();
  if (signin.refreshAt.length !== refreshFrom + 1 || signin.ticketDoneAt.length !== refreshFrom + 1) {
    throw new Error(`expected one refresh and one ticket per start, saw ${signin.refreshAt.length - refreshFrom}`);
  }
  const refreshAt = signin.refreshAt.at(-1);
  // The hand-off runs before any window exists, so the connections just before the refresh
  // are the sign-in client's own.
  const firstConn = signin.connections.slice(connFrom).filter((t) => t >= w.t0 && t <= refreshAt)[0] ?? refreshAt;
  results.signin.requestsMs.push(signin.ticketDoneAt.at(-1) - firstConn);
  results.signin.with.push(w.ms);
  results.signin.handoffWith.push(w.handoffMs());

  seed('delete');
  const wo = await start({ page: 'panel', name: 'signin-without' });
  await wo.proc.stop();
  results.signin.without.push(wo.ms);
  results.signin.handoffWithout.push(wo.handoffMs());
  log(`sign-in start ${i + 1}/${SIGNIN_RUNS}: with record ${w.ms.toFixed(0)} ms ` +
      `(hand-off ${w.handoffMs()?.toFixed(0)} ms, requests ${results.signin.requestsMs.at(-1).toFixed(0)} ms), ` +
      `without ${wo.ms.toFixed(0)} ms (hand-off ${wo.handoffMs()?.toFixed(0)} ms)`);
}

fs.writeFileSync(OUT, JSON.stringify(results));
await e2e.stopAll();
process.exit(0);
