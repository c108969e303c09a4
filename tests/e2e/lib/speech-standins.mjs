// Stand-ins for the speech tools the program starts (`which` and `spd-say`), to put first on
// the program's PATH: each run records its argument vector in a file of its own, so a scenario
// can read back exactly what the program passed, in the order the runs started.
//
//   const s = makeSpeechStandins();
//   e2e.startProgram({ env: { PATH: s.path } });
//   ... s.runs('spd-say')  ->  [['-C'], ['-r', '50', '-l', 'fa', '--', 'text']]
//
// The stand-in `which` answers 0 only when every name it is asked about is an executable
// stand-in in the same folder, so the real tools of the machine are never found or started.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

function script(logDir, name, tail) {
  // The run's file name: start time in nanoseconds, then the pid; written whole, then renamed.
  return [
    '#!/bin/sh',
    `f='${logDir}'/$(date +%s%N)-$$`,
    `printf '%s\\0' '${name}' "$@" > "$f.part" && mv "$f.part" "$f"`,
    ...tail,
    '',
  ].join('\n');
}

export function makeSpeechStandins({ tool = true } = {}) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kv-speech-'));
  const bin = path.join(root, 'bin');
  const log = path.join(root, 'runs');
  fs.mkdirSync(bin);
  fs.mkdirSync(log);
  if (/['\\]/.test(root)) throw new Error(`speech stand-ins: unusable folder ${root}`);
  const which = path.join(bin, 'which');
  const spd = path.join(bin, 'spd-say');
  fs.writeFileSync(which, script(log, 'which', [
    '[ $# -gt 0 ] || exit 1',
    `for a in "$@"; do [ -x '${bin}'/"$a" ] || exit 1; done`,
    'exit 0',
  ]), { mode: 0o755 });
  const spdText = script(log, 'spd-say', ['exit 0']);

  const s = {
    root,
    bin,
    path: `${bin}:${process.env.PATH}`,
    // The speech tool appears or disappears for the next run of `which`.
    setTool(on) {
      if (on) fs.writeFileSync(spd, spdText, { mode: 0o755 });
      else fs.rmSync(spd, { force: true });
    },
    // Every recorded run, oldest first: {tool, args}.
    all() {
      return fs.readdirSync(log).filter((n) => !n.endsWith('.part')).sort().map((n) => {
        const parts = fs.readFileSync(path.join(log, n), 'utf8').split('\0');
        parts.pop(); // after the last NUL
        return { tool: parts[0], args: parts.slice(1) };
      });
    },
    // The argument vectors of one tool's runs, oldest first.
    runs(toolName) {
      return s.all().filter((r) => r.tool === toolName).map((r) => r.args);
    },
    clear() {
      for (const n of fs.readdirSync(log)) fs.rmSync(path.join(log, n), { force: true });
    },
  };
  s.setTool(tool);
  return s;
}
