// Reads pages that cannot report to the fixture (the program's offline page, shown while the
// fixture is down) through WebKit's own remote inspector: a program started with
//   WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT
// lists its web views at http://127.0.0.1:PORT/ and speaks the Web Inspector protocol over a
// WebSocket for each. The program is not changed; WebKit offers this to any embedder.
//
//   const page = await inspectorEvaluate(port, 'document.title');
//
// Node 20 has no WebSocket client built in, so a minimal one (text frames only) is here.

import crypto from 'node:crypto';
import http from 'node:http';
import net from 'node:net';

// A free loopback TCP port for the inspector server (there is a small race until WebKit binds
// it, harmless inside the test's private network namespace).
export async function freePort() {
  const srv = net.createServer();
  await new Promise((resolve) => srv.listen(0, '127.0.0.1', resolve));
  const { port } = srv.address();
  await new Promise((resolve) => srv.close(resolve));
  return port;
}

function httpGet(port, pathname, timeoutMs = 3000) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path: pathname, timeout: timeoutMs }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve(body));
    });
    req.on('timeout', () => req.destroy(new Error('inspector listing timed out')));
    req.on('error', reject);
  });
}

// The WebSocket paths of the inspectable web views, e.g. ["/socket/1/1/WebPage"].
export async function inspectorTargets(port) {
  const html = await httpGet(port, '/');
  return [...html.matchAll(/(\/socket\/\d+\/\d+\/WebPage)/g)].map((m) => m[1]);
}

// ------------------------------------------------------------------ minimal WebSocket client
class Socket {
  constructor(sock, rest) {
    this.sock = sock;
    this.buf = rest;
    this.onText = () => {};
    this.closed = false;
    this.fragments = [];
    sock.on('data', (d) => { this.buf = Buffer.concat([this.buf, d]); this._parse(); });
    sock.on('close', () => { this.closed = true; });
    sock.on('error', () => { this.closed = true; });
    this._parse();
  }

  _parse() {
    for (;;) {
      if (this.buf.length < 2) return;
      const fin = (this.buf[0] & 0x80) !== 0;
      const op = this.buf[0] & 0x0f;
      let len = this.buf[1] & 0x7f;
      let at = 2;
      if (len === 126) {
        if (this.buf.length < 4) return;
        len = this.buf.readUInt16BE(2);
        at = 4;
      } else if (len === 127) {
        if (this.buf.length < 10) return;
        len = Number(this.buf.readBigUInt64BE(2));
        at = 10;
      }
      if (this.buf.length < at + len) return;
      const payload = this.buf.subarray(at, at + len);
      this.buf = this.buf.subarray(at + len);
      if (op === 0x8) { this.close(); return; }
      if (op === 0x9) { this._send(0xa, payload); continue; }
      if (op === 0x1 || op === 0x0) {
        this.fragments.push(payload);
        if (fin) {
          const text = Buffer.concat(this.fragments).toString('utf8');
          this.fragments = [];
          this.onText(text);
        }
      }
    }
  }

  _send(op, payload) {
    const mask = crypto.randomBytes(4);
    const len = payload.length;
    let head;
    if (len < 126) {
      head = Buffer.from([0x80 | op, 0x80 | len]);
    } else if (len < 65536) {
      head = Buffer.alloc(4);
      head[0] = 0x80 | op; head[1] = 0x80 | 126; head.writeUInt16BE(len, 2);
    } else {
      head = Buffer.alloc(10);
      head[0] = 0x80 | op; head[1] = 0x80 | 127; head.writeBigUInt64BE(BigInt(len), 2);
    }
    const body = Buffer.alloc(len);
    for (let i = 0; i < len; i += 1) body[i] = payload[i] ^ mask[i % 4];
    this.sock.write(Buffer.concat([head, mask, body]));
  }

  sendText(text) { this._send(0x1, Buffer.from(text, 'utf8')); }

  close() {
    if (this.closed) return;
    this.closed = true;
    this.sock.destroy();
  }
}

function connect(port, pathname, timeoutMs) {
  return new Promise((resolve, reject) => {
    const key = crypto.randomBytes(16).toString('base64');
    const req = http.request({
      host: '127.0.0.1', port, path: pathname, timeout: timeoutMs,
      headers: { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': key },
    });
    req.on('upgrade', (res, sock, head) => resolve(new Socket(sock, head)));
    req.on('response', (res) => { res.resume(); reject(new Error(`inspector: no upgrade (${res.statusCode})`)); });
    req.on('timeout', () => req.destroy(new Error('inspector: connection timed out')));
    req.on('error', reject);
    req.end();
  });
}

// Evaluates `expression` in the top document of the program's (first) web view and resolves with
// its value (returnByValue: make it JSON-able). Throws when the inspector gives no answer.
export async function inspectorEvaluate(port, expression, { timeoutMs = 8000 } = {}) {
  const targets = await inspectorTargets(port);
  if (!targets.length) throw new Error('inspector: no inspectable web view');
  const ws = await connect(port, targets[0], timeoutMs);
  try {
    return await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`inspector: no answer for ${expression}`)), timeoutMs);
      let sent = false;
      ws.onText = (text) => {
        let m;
        try { m = JSON.parse(text); } catch { return; }
        // The page target is announced first; every page message is wrapped for it.
        if (m.method === 'Target.targetCreated' && !sent) {
          sent = true;
          const inner = { id: 1, method: 'Runtime.evaluate', params: { expression, returnByValue: true } };
          ws.sendText(JSON.stringify({ id: 1, method: 'Target.sendMessageToTarget',
                                       params: { targetId: m.params.targetInfo.targetId, message: JSON.stringify(inner) } }));
          return;
        }
        if (m.method === 'Target.dispatchMessageFromTarget') {
          const inner = JSON.parse(m.params.message);
          if (inner.id !== 1) return;
          clearTimeout(timer);
          if (inner.error) return reject(new Error(`inspector: ${inner.error.message}`));
          const r = inner.result;
          if (r.wasThrown) return reject(new Error(`inspector: page threw ${JSON.stringify(r.result)}`));
          resolve(r.result.value);
        }
      };
    });
  } finally {
    ws.close();
  }
}
