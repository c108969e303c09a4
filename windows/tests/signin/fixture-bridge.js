'use strict';
// Makes the sign-in tests' HTTPS fixture server reachable from a program running under Wine,
// which cannot share pipes with a host process.
//
//   node fixture-bridge.js FIXTURE-SERVER-JS CERT KEY OTHER-CERT OTHER-KEY
//
// Starts the fixture server (tests/unit/signin/fixture-server.js) and relays its line protocol
// over a loopback TCP connection, one client at a time. Beside it, three raw TLS listeners
// give replies no well-behaved server sends:
//   cut_head  the status line and half a header, then the connection closes;
//   cut_body  a whole head announcing 100 bytes of body, 10 of them, then the connection closes;
//   trickle   a whole 200 head announcing 1000 bytes, then one byte every 300 ms;
//   untrusted a good ticket reply, under OTHER-CERT (a CA nobody trusts).
// Prints {"port":..,"control":..,"trickle":..,"untrusted":..} once all listen;
// ends when standard input closes.
const { spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const tls = require('tls');
const readline = require('readline');

const [serverJs, certPath, keyPath, otherCert, otherKey] = process.argv.slice(2);
const child = spawn(process.execPath, [serverJs, certPath, keyPath], { stdio: ['pipe', 'pipe', 'inherit'] });
const ports = {};
const childLines = readline.createInterface({ input: child.stdout });
let current = null;  // the control connection being served

childLines.on('line', (line) => {
  if (ports.port === undefined) {
    ports.port = JSON.parse(line).port;
    ready();
    return;
  }
  if (current) current.write(line + '\n');
});

const control = net.createServer((socket) => {
  if (current) current.destroy();
  current = socket;
  readline.createInterface({ input: socket }).on('line', (line) => child.stdin.write(line + '\n'));
  socket.on('error', () => {});
  socket.on('close', () => { if (current === socket) current = null; });
});
control.listen(0, '127.0.0.1', () => { ports.control = control.address().port; ready(); });

const options = { cert: fs.readFileSync(certPath), key: fs.readFileSync(keyPath) };
// Answers once the request's head has arrived.
function raw(name, answer, tlsOptions = options) {
  const server = tls.createServer(tlsOptions, (socket) => {
    let seen = '';
    let answered = false;
    socket.on('data', (d) => {
      seen += d.toString('latin1');
      if (!answered && seen.includes('\r\n\r\n')) {
        answered = true;
        answer(socket);
      }
    });
    socket.on('error', () => {});
  });
  server.listen(0, '127.0.0.1', () => { ports[name] = server.address().port; ready(); });
}
raw('trickle', (s) => {
  s.write('HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n');
  const timer = setInterval(() => s.write(' '), 300);
  s.on('close', () => clearInterval(timer));
});
raw('untrusted', (s) => {
  const body = '{"ticket":"tk_0123456789abc"}';
  s.end(`HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\n\r\n${body}`);
}, { cert: fs.readFileSync(otherCert), key: fs.readFileSync(otherKey) });

function ready() {
  if (['port', 'control', 'trickle', 'untrusted'].every((k) => ports[k] !== undefined)) {
    process.stdout.write(JSON.stringify(ports) + '\n');
  }
}

process.stdin.on('data', () => {});
process.stdin.on('end', () => { child.kill(); process.exit(0); });
child.on('exit', () => process.exit(0));
