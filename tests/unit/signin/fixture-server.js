'use strict';
// A loopback HTTPS server standing in for the panel server's sign-in endpoints.
//
//   node fixture-server.js CERT KEY [PORT]
//
// Prints {"port":N} once it listens on 127.0.0.1, then reads one JSON command per line on
// standard input and answers each with one JSON line on standard output:
//   {"cmd":"route","path":P,"status":S,"body":B,"headers":{...}}  answer requests to P so
//   {"cmd":"route","path":P,"hang":true}                         never answer requests to P
//   {"cmd":"route","path":P,"raw":R,"then":"close"|"stall"}      write the bytes R (latin1) as
//                                 the whole reply, then close the connection or keep it silent
//   {"cmd":"route","path":P,"big":N}   a 200 JSON reply whose body is N bytes, sent in pieces
//   {"cmd":"requests"}   every request seen so far: method, path, headers, rawHeaders, body
//   {"cmd":"clear"}      forget the routes and the requests
// An unknown path gets a 404. The server ends when standard input closes.
const https = require('https');
const fs = require('fs');
const readline = require('readline');

const [certPath, keyPath, portArg] = process.argv.slice(2);
let routes = new Map();
let requests = [];
const hanging = new Set();

const server = https.createServer(
  { cert: fs.readFileSync(certPath), key: fs.readFileSync(keyPath) },
  (req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const path = req.url.split('?')[0];
      requests.push({
        method: req.method,
        path: req.url,
        headers: req.headers,
        rawHeaders: req.rawHeaders,
        body: Buffer.concat(chunks).toString('utf8'),
      });
      const route = routes.get(path);
      if (!route) {
        res.writeHead(404, { 'Content-Type': 'text/plain' });
        res.end('not found');
        return;
      }
      if (route.hang) {
        hanging.add(res);
        return;
      }
      if (route.raw !== undefined) {
        req.socket.write(Buffer.from(route.raw, 'latin1'));
        if (route.then === 'close') req.socket.end();
        else hanging.add(req.socket);
        return;
      }
      if (route.big !== undefined) {
        // {"ticket":"aaaa...."} of exactly N bytes, written as the client takes it.
        res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': String(route.big) });
        let left = route.big - 13;
        res.write('{"ticket":"');
        const piece = Buffer.alloc(64 * 1024, 'a');
        const more = () => {
          while (left > 0) {
            const n = Math.min(left, piece.length);
            left -= n;
            if (!res.write(n === piece.length ? piece : piece.subarray(0, n))) {
              res.once('drain', more);
              return;
            }
          }
          res.end('"}');
        };
        res.on('error', () => {});
        more();
        return;
      }
      res.writeHead(route.status ?? 200, route.headers ?? { 'Content-Type': 'application/json' });
      res.end(route.body ?? '');
    });
  }
);

server.listen(Number(portArg || 0), '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});

const rl = readline.createInterface({ input: process.stdin });
rl.on('line', (line) => {
  let msg;
  try {
    msg = JSON.parse(line);
  } catch (e) {
    process.stdout.write(JSON.stringify({ error: 'bad command' }) + '\n');
    return;
  }
  if (msg.cmd === 'route') {
    routes.set(msg.path, msg);
    process.stdout.write('{"ok":true}\n');
  } else if (msg.cmd === 'requests') {
    process.stdout.write(JSON.stringify(requests) + '\n');
  } else if (msg.cmd === 'clear') {
    routes = new Map();
    requests = [];
    process.stdout.write('{"ok":true}\n');
  } else {
    process.stdout.write(JSON.stringify({ error: 'unknown command' }) + '\n');
  }
});
rl.on('close', () => process.exit(0));
