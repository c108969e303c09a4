// Reads pages that cannot report to the fixture (the program's offline page, shown while the
// fixture is down) through WebKit's own remote inspector: a program started with
//   WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT
// lists its web views at http://127.0.0.1:PORT/ and speaks the Web Inspector protocol over a
// WebSocket for each. The program is not changed; WebKit offers this to any embedder.
//
//   const probe = new PageProbe(port);
//   const title = await probe.evaluate('document.title');
//   probe.close();
//
// One probe keeps one inspector session open for the web view's whole life. The inspector keys a
// session by the socket path alone, so a session closed and a new one opened on the same path
// race inside WebKit: when the old one's close is handled after the new one's set-up, it tears
// the new one down and that socket never hears another word. Under load that race is common.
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
    this.onClose = () => {};
    this.closed = false;
    this.fragments = [];
    sock.on('data', (d) => { this.buf = Buffer.concat([this.buf, d]); this._parse(); });
    sock.on('close', () => this._closed());
    sock.on('error', () => this._closed());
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
      // The server's close: while closing gracefully, wait for it to drop the connection too.
      if (op === 0x8) { if (!this.closing) this.close(); return; }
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

  _closed() {
    if (this.closed) return;
    this.closed = true;
    this.onClose();
  }

  close() {
    if (this.closed) return;
    this.sock.destroy();
    this._closed();
  }

  // Closes with the WebSocket handshake and resolves once the server has dropped the
  // connection: by then WebKit has handled the close, so a session opened after it cannot meet
  // it. Gives up waiting after timeoutMs.
  async closeGracefully(timeoutMs = 5000) {
    if (this.closed) return;
    this.closing = true;
    const gone = new Promise((resolve) => this.sock.once('close', resolve));
    let timer;
    try {
      this._send(0x8, Buffer.from([0x03, 0xe8])); // 1000: normal closure
      await Promise.race([gone, new Promise((resolve) => { timer = setTimeout(resolve, timeoutMs); })]);
    } catch { /* already gone */ }
    clearTimeout(timer);
    this.close();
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

// One inspector session on the program's (first) web view. The page target inside it changes
// as the web view navigates (a new document may live in a new web process): the probe follows
// the target WebKit announces and committed last, and a question asked of a page that goes away
// fails at once instead of waiting for an answer that cannot come.
//
// A session opened while the program is still starting may never be set up inside WebKit: it
// stays silent. A session that has announced no page target within `announceMs` is closed (with
// the handshake, see closeGracefully) and the next question opens a new one.
export class PageProbe {
  constructor(port, { announceMs = 3000 } = {}) {
    this.port = port;
    this.announceMs = announceMs;
    this.ws = null;
    this.opening = null;
    this.target = null;
    this.nextId = 1;
    this.pending = new Map(); // id -> {target, resolve, reject}
    this.targetWaiters = new Set();
    this.closed = false;
  }

  // Evaluates `expression` in the web view's top document and resolves with its value
  // (returnByValue: make it JSON-able). Throws when the inspector is not up yet, the page goes
  // away first, or no answer comes within timeoutMs.
  async evaluate(expression, { timeoutMs = 8000 } = {}) {
    if (this.closed) throw new Error('inspector: probe closed');
    const deadline = Date.now() + timeoutMs;
    const ws = await this._session(timeoutMs);
    // Between two documents a session may have no page target for a moment; only one that never
    // had any is given up.
    const silentUntil = ws.announced ? Infinity : ws.openedAt + this.announceMs;
    let targetId;
    try {
      targetId = await this._currentTarget(ws, Math.min(deadline, silentUntil) - Date.now());
    } catch (e) {
      if (!ws.closed && !ws.announced && Date.now() >= silentUntil) {
        if (this.ws === ws) this.ws = null;
        await ws.closeGracefully();
      }
      throw e;
    }
    const id = this.nextId++;
    const answer = new Promise((resolve, reject) => this.pending.set(id, { target: targetId, resolve, reject }));
    const inner = { id, method: 'Runtime.evaluate', params: { expression, returnByValue: true } };
    ws.sendText(JSON.stringify({ id, method: 'Target.sendMessageToTarget',
                                 params: { targetId, message: JSON.stringify(inner) } }));
    let timer;
    const late = new Promise((resolve, reject) => {
      timer = setTimeout(() => reject(new Error(`inspector: no answer for ${expression}`)),
                         Math.max(0, deadline - Date.now()));
    });
    try {
      return await Promise.race([answer, late]);
    } finally {
      clearTimeout(timer);
      this.pending.delete(id);
    }
  }

  async close() {
    this.closed = true;
    if (this.ws) await this.ws.closeGracefully();
  }

  async _session(timeoutMs) {
    if (this.ws && !this.ws.closed) return this.ws;
    if (!this.opening) {
      this.opening = (async () => {
        const targets = await inspectorTargets(this.port);
        if (!targets.length) throw new Error('inspector: no inspectable web view');
        const ws = await connect(this.port, targets[0], timeoutMs);
        ws.openedAt = Date.now();
        this.target = null;
        ws.onText = (text) => this._onText(text);
        ws.onClose = () => this._onClose(ws);
        this.ws = ws;
        if (this.closed) ws.close();
        return ws;
      })().finally(() => { this.opening = null; });
    }
    return this.opening;
  }

  _currentTarget(ws, timeoutMs) {
    if (this.target) return Promise.resolve(this.target);
    return new Promise((resolve, reject) => {
      const waiter = {
        ready: (id) => { clearTimeout(timer); this.targetWaiters.delete(waiter); resolve(id); },
        fail: (e) => { clearTimeout(timer); this.targetWaiters.delete(waiter); reject(e); },
      };
      const timer = setTimeout(() => waiter.fail(new Error('inspector: no page target announced')),
                               Math.max(0, timeoutMs));
      this.targetWaiters.add(waiter);
      if (ws.closed) waiter.fail(new Error('inspector: session closed'));
    });
  }

  _setTarget(id) {
    const gone = this.target;
    this.target = id;
    if (gone && gone !== id) this._failPending((p) => p.target === gone, 'inspector: the page went away');
    if (id && this.ws) this.ws.announced = true;
    if (id) for (const w of [...this.targetWaiters]) w.ready(id);
  }

  _failPending(which, message) {
    for (const [id, p] of this.pending) {
      if (!which(p)) continue;
      this.pending.delete(id);
      p.reject(new Error(message));
    }
  }

  _onClose(ws) {
    if (this.ws !== ws) return;
    this.ws = null;
    this.target = null;
    this._failPending(() => true, 'inspector: session closed');
    for (const w of [...this.targetWaiters]) w.fail(new Error('inspector: session closed'));
  }

  _onText(text) {
    let m;
    try { m = JSON.parse(text); } catch { return; }
    const params = m.params || {};
    switch (m.method) {
      case 'Target.targetCreated': {
        const info = params.targetInfo || {};
        // A provisional target is a navigation still in flight; it counts once committed.
        if (info.type === 'page' && !info.isProvisional) this._setTarget(info.targetId);
        return;
      }
      case 'Target.didCommitProvisionalTarget':
        this._setTarget(params.newTargetId);
        return;
      case 'Target.targetDestroyed':
        if (params.targetId === this.target) this._setTarget(null);
        this._failPending((p) => p.target === params.targetId, 'inspector: the page went away');
        return;
      case 'Target.dispatchMessageFromTarget': {
        let inner;
        try { inner = JSON.parse(params.message); } catch { return; }
        const p = this.pending.get(inner.id);
        if (!p) return;
        this.pending.delete(inner.id);
        if (inner.error) return p.reject(new Error(`inspector: ${inner.error.message}`));
        const r = inner.result;
        if (r.wasThrown) return p.reject(new Error(`inspector: page threw ${JSON.stringify(r.result)}`));
        p.resolve(r.result.value);
        return;
      }
      default:
        // The outer answer to sendMessageToTarget: only an error matters.
        if (m.id !== undefined && m.error) {
          const p = this.pending.get(m.id);
          if (p) { this.pending.delete(m.id); p.reject(new Error(`inspector: ${m.error.message}`)); }
        }
    }
  }
}
