// A stand-in for `xdg-open`, to put first on the program's PATH: each run records its
// arguments in a file of its own, so a scenario reads back exactly what the program handed to
// the user's browser or mail program, and nothing on the machine is opened.
//
//   const opener = makeOpenerStandin();
//   e2e.startProgram({ env: { PATH: opener.path } });
//   ... await opener.waitForRun((args) => args[0] === 'https://evil.example/')
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import * as e2e from './harness.mjs';

export function makeOpenerStandin() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'kv-opener-'));
  const bin = path.join(root, 'bin');
  const log = path.join(root, 'runs');
  fs.mkdirSync(bin);
  fs.mkdirSync(log);
  if (/['\\]/.test(root)) throw new Error(`opener stand-in: unusable folder ${root}`);
  fs.writeFileSync(path.join(bin, 'xdg-open'), [
    '#!/bin/sh',
    `f='${log}'/$(date +%s%N)-$$`,
    'printf \'%s\\0\' "$@" > "$f.part" && mv "$f.part" "$f"',
    'exit 0',
    '',
  ].join('\n'), { mode: 0o755 });

  const s = {
    path: `${bin}:${process.env.PATH}`,
    // The argument vectors of every run so far, oldest first.
    runs() {
      return fs.readdirSync(log).filter((n) => !n.endsWith('.part')).sort().map((n) => {
        const parts = fs.readFileSync(path.join(log, n), 'utf8').split('\0');
        parts.pop();
        return parts;
      });
    },
    waitForRun(predicate, { timeoutMs = 10000 } = {}) {
      return e2e.waitFor(() => s.runs().find(predicate), {
        timeoutMs, what: `an xdg-open run (runs so far: ${JSON.stringify(s.runs())})`,
      });
    },
    clear() {
      for (const n of fs.readdirSync(log)) fs.rmSync(path.join(log, n), { force: true });
    },
  };
  return s;
}
