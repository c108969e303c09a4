// Turns the result files of one bench/run into the table of figure, baseline, ratio and goal.
//
//   node bench/report.mjs RESULTS_DIR [--markdown]
//
// RESULTS_DIR holds decode.json (Google Benchmark), update.json (update_bench) and page.json
// (page/page_bench.mjs); a missing file gives "not run" rows. Goals are shown, never enforced:
// the exit status is 0 whatever the figures are.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';

const dir = process.argv[2];
const markdown = process.argv.includes('--markdown');
if (!dir) {
  console.error('usage: node bench/report.mjs RESULTS_DIR [--markdown]');
  process.exit(2);
}

function load(name) {
  try { return JSON.parse(fs.readFileSync(path.join(dir, name), 'utf8')); } catch { return null; }
}
function note(name) {
  try { return fs.readFileSync(path.join(dir, name), 'utf8').trim(); } catch { return ''; }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
};
const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil(p * s.length) - 1))];
};
const fixed = (x, d) => x.toFixed(d);
const ms = (x) => `${fixed(x, x < 10 ? 2 : 0)} ms`;
const us = (x) => `${fixed(x * 1000, 0)} µs`;
const mib = (kib) => `${fixed(kib / 1024, 1)} MiB`;
const rate = (x) => `${fixed(x, 0)} MiB/s`;
const grate = (bytesPerS) => `${fixed(bytesPerS / 2 ** 30, 2)} GiB/s`;
const yes = (ok) => (ok ? 'yes' : 'NO');

const rows = [];
function row(figure, measured, baseline, ratio, goal, met) {
  rows.push({ figure, measured, baseline, ratio, goal, met });
}
function missing(figure, goal, why) {
  row(figure, why, '', '', goal, '-');
}

const page = load('page.json');
const pageWhy = note('page.skipped') || 'not run';

// Start-up and memory.
if (page) {
  const p = median(page.startup.program), b = median(page.startup.bare);
  row(`start → panel page DOMContentLoaded (median of ${page.runs})`, ms(p), `bare window ${ms(b)}`,
      fixed(p / b, 2), 'ratio ≤ 1.15', yes(p / b <= 1.15));
  const rp = median(page.rss.program), rb = median(page.rss.bare);
  row(`resident memory of its own process (median of ${page.runs})`, mib(rp),
      `bare window ${mib(rb)}`, `${rp >= rb ? '+' : '−'}${mib(Math.abs(rp - rb))}`, '≤ +10 MiB',
      yes(rp - rb <= 10 * 1024));
} else {
  missing('start to the panel page\'s DOMContentLoaded', 'ratio ≤ 1.15', pageWhy);
  missing('resident memory of the process itself', '≤ +10 MiB', pageWhy);
}

// Round trip.
if (page) {
  const p = page.roundtrip.program.durations, b = page.roundtrip.bare.durations;
  const pm = median(p), bm = median(b);
  row(`inline command round trip ×${p.length}: median`, us(pm),
      `empty fetch ${us(bm)}`, fixed(pm / bm, 2), 'median < 1 ms', yes(pm < 1));
  const p99 = percentile(p, 0.99), b99 = percentile(b, 0.99);
  row(`inline command round trip ×${p.length}: 99th pct`, us(p99), `empty fetch ${us(b99)}`,
      fixed(p99 / b99, 2), '(reported)', '-');
} else {
  missing('inline command round trip', 'median < 1 ms', pageWhy);
}

// Update streaming.
const update = load('update.json');
if (update) {
  row(`update streaming, update_chunk (${update.mib} × 1 MiB)`,
      rate(update.stream_mib_s), `plain writes ${rate(update.write_mib_s)}`,
      fixed(update.stream_mib_s / update.write_mib_s, 2), '≥ 50 MiB/s', yes(update.stream_mib_s >= 50));
} else {
  missing('update streaming (update_chunk)', '≥ 50 MiB/s', 'not run');
}
if (page && page.pageStream) {
  const p = median(page.pageStream.program.runs), b = median(page.pageStream.bare.runs);
  row('update streaming from the page (64 × 1 MiB)',
      rate(p), `bare window, same bodies ${rate(b)}`, fixed(p / b, 2), '≥ 50 MiB/s', yes(p >= 50));
} else {
  missing('update streaming from the page', '≥ 50 MiB/s', pageWhy);
}

// Decoder.
const decode = load('decode.json');
if (decode) {
  const pick = (name) => {
    const all = decode.benchmarks.filter((x) => x.run_name === name || x.name === name || x.name.startsWith(`${name}_`));
    const med = all.find((x) => x.aggregate_name === 'median');
    return (med || all[0])?.bytes_per_second;
  };
  const d = pick('BM_DecodeBase64'), m = pick('BM_Memcpy');
  if (d && m) {
    row('base64 decoder alone (1 MiB output)', grate(d), `memcpy ${grate(m)}`,
        fixed(d / m, 3), '≥ 1 GiB/s', yes(d >= 2 ** 30));
  } else {
    missing('base64 decoder alone', '≥ 1 GiB/s', 'no result in decode.json');
  }
  const j = pick('BM_ParseChunkArgs');
  if (j && d) {
    row('JSON parse of one chunk\'s arguments (per decoded byte)', rate(j / 2 ** 20), `the decoder ${rate(d / 2 ** 20)}`,
        fixed(j / d, 3), '(reported)', '-');
  }
} else {
  missing('base64 decoder alone', '≥ 1 GiB/s', 'not run');
}

// Sign-in start: the whole start against the start without a record, and the hand-off's own
// share of it: the difference of the two hand-off log times, less the two requests.
if (page) {
  const sg = page.signin;
  const w = median(sg.with), wo = median(sg.without), req = median(sg.requestsMs);
  const hw = median(sg.handoffWith), hwo = median(sg.handoffWithout);
  const extra = hw - hwo, own = extra - req;
  row(`start with a shared record → session page (median of ${page.signinRuns})`, ms(w), `no record ${ms(wo)}`,
      `${fixed(w / wo, 2)}; hand-off +${ms(extra)} = requests ${ms(req)} + own ${ms(own)}` +
        (sg.vaultWriteMs ? ` (vault write alone ${ms(median(sg.vaultWriteMs))})` : ''),
      'the two requests only: own < 20 ms', yes(own < 20));
} else {
  missing('start with a shared record → session page', 'the two requests only', pageWhy);
}

// The machine.
function tryRun(cmd, args) {
  try { return execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim(); } catch { return ''; }
}
const cpus = os.cpus();
const machine = [
  `CPU: ${cpus[0]?.model ?? 'unknown'}, ${cpus.length} logical CPUs (nproc ${tryRun('nproc', []) || '?'})`,
  `memory: ${fixed(os.totalmem() / 2 ** 30, 1)} GiB`,
  `system: ${tryRun('sh', ['-c', '. /etc/os-release && echo "$PRETTY_NAME"'])}, Linux ${os.release()}`,
  `WebKitGTK ${tryRun('pkg-config', ['--modversion', 'webkit2gtk-4.1']) || '?'}, GTK ${tryRun('pkg-config', ['--modversion', 'gtk+-3.0']) || '?'}, ` +
    `${tryRun('sh', ['-c', 'c++ --version | head -n 1'])}`,
  note('build.txt'),
].filter(Boolean);

if (markdown) {
  console.log('| figure | measured | baseline, same run | ratio | goal | met |');
  console.log('|---|---|---|---|---|---|');
  for (const r of rows) console.log(`| ${r.figure} | ${r.measured} | ${r.baseline} | ${r.ratio} | ${r.goal} | ${r.met} |`);
  console.log('');
  for (const m of machine) console.log(`- ${m}`);
} else {
  const cols = ['figure', 'measured', 'baseline', 'ratio', 'goal', 'met'];
  const head = { figure: 'figure', measured: 'measured', baseline: 'baseline (same run)', ratio: 'ratio', goal: 'goal', met: 'met' };
  const width = Object.fromEntries(cols.map((c) => [c, Math.max(...[head, ...rows].map((r) => String(r[c]).length))]));
  const line = (r) => cols.map((c) => String(r[c]).padEnd(width[c])).join(' | ').trimEnd();
  console.log(line(head));
  console.log(cols.map((c) => '-'.repeat(width[c])).join('-|-'));
  for (const r of rows) console.log(line(r));
  console.log('');
  for (const m of machine) console.log(m);
}
