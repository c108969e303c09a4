// A minimal X11 client for the end-to-end suite: it watches the root window for the client
// messages a program sends to the window manager (_NET_WM_STATE for maximise and full screen,
// _NET_ACTIVE_WINDOW). Xvfb runs without a window manager, so such a request changes nothing
// on the window itself; the message the program sent is what shows that the request was made.
//
//   const w = await X11Watch.open();
//   const m = await w.waitForMessage((m) => m.type === '_NET_WM_STATE' && m.window === id);
//   w.close();
//
// Speaks the core protocol directly on the display's local socket (no auth: Xvfb here runs
// without any), little-endian, with only the requests it needs: InternAtom, GetAtomName and
// ChangeWindowAttributes.
import net from 'node:net';

const CLIENT_MESSAGE = 33;
const SUBSTRUCTURE_NOTIFY = 0x80000;
const CW_EVENT_MASK = 0x800;

function pad4(n) { return (4 - (n % 4)) % 4; }

function displaySocket(display = process.env.DISPLAY) {
  const m = /^(?:unix)?:(\d+)(?:\.\d+)?$/.exec(display || '');
  if (!m) throw new Error(`x11-watch: unsupported DISPLAY ${JSON.stringify(display)}`);
  return `/tmp/.X11-unix/X${m[1]}`;
}

export class X11Watch {
  constructor(sock) {
    this.sock = sock;
    this.buf = Buffer.alloc(0);
    this.setupDone = null;
    this.seq = 0;
    this.pending = new Map(); // sequence -> {resolve, reject}
    this.messages = [];       // {window, type (atom name), format, data: [5 numbers], names: [...]}
    this.waiters = new Set();
    this.atomNames = new Map();
    this.closed = false;
  }

  static async open({ display, timeoutMs = 5000 } = {}) {
    const sock = net.createConnection(displaySocket(display));
    const w = new X11Watch(sock);
    await w._connect(timeoutMs);
    return w;
  }

  _connect(timeoutMs) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('x11-watch: no answer to the connection set-up')), timeoutMs);
      this.setupDone = (err) => { clearTimeout(timer); if (err) reject(err); else resolve(); };
      this.sock.on('error', (e) => { if (this.setupDone) this.setupDone(e); this._failAll(e); });
      this.sock.on('data', (d) => this._onData(d));
      this.sock.on('connect', () => {
        const req = Buffer.alloc(12);
        req.write('l', 0, 'latin1');      // little-endian
        req.writeUInt16LE(11, 2);         // protocol 11.0
        req.writeUInt16LE(0, 4);
        this.sock.write(req);             // no authorisation name or data
      });
    }).then(() => this._selectRoot());
  }

  _onData(d) {
    this.buf = Buffer.concat([this.buf, d]);
    if (this.setupDone) {
      if (this.buf.length < 8) return;
      const status = this.buf[0];
      const total = 8 + this.buf.readUInt16LE(6) * 4;
      if (this.buf.length < total) return;
      const setup = this.buf.subarray(0, total);
      this.buf = this.buf.subarray(total);
      const done = this.setupDone;
      this.setupDone = null;
      if (status !== 1) {
        const reason = setup.subarray(8, 8 + setup[1]).toString('latin1');
        done(new Error(`x11-watch: connection refused: ${reason}`));
        return;
      }
      const vendorLen = setup.readUInt16LE(24);
      const formats = setup[29];
      const screens = 40 + vendorLen + pad4(vendorLen) + 8 * formats;
      this.root = setup.readUInt32LE(screens);
      done();
    }
    while (this.buf.length >= 32) {
      const kind = this.buf[0] & 0x7f;
      let len = 32;
      if (kind === 1) len += this.buf.readUInt32LE(4) * 4;
      if (this.buf.length < len) return;
      const pkt = this.buf.subarray(0, len);
      this.buf = this.buf.subarray(len);
      this._onPacket(kind, pkt);
    }
  }

  _onPacket(kind, pkt) {
    if (kind === 0 || kind === 1) {
      const seq = pkt.readUInt16LE(2);
      const p = this.pending.get(seq);
      if (!p) return;
      this.pending.delete(seq);
      if (kind === 0) p.reject(new Error(`x11-watch: X error ${pkt[1]} for request ${seq}`));
      else p.resolve(pkt);
      return;
    }
    if (kind !== CLIENT_MESSAGE) return;
    const format = pkt[1];
    const window = pkt.readUInt32LE(4);
    const typeAtom = pkt.readUInt32LE(8);
    const data = [0, 1, 2, 3, 4].map((i) => pkt.readUInt32LE(12 + 4 * i));
    // Names are looked up before the message is published, so waiters can match on them.
    const atoms = [typeAtom, ...data.slice(1, 3)];
    Promise.all(atoms.map((a) => this.atomName(a).catch(() => null))).then(([type, n1, n2]) => {
      const m = { window, type, format, data, names: [n1, n2].filter(Boolean), time: Date.now() };
      this.messages.push(m);
      for (const w of [...this.waiters]) w(m);
    });
  }

  _request(op, data1, body, { reply = true } = {}) {
    const len = 4 + body.length;
    const req = Buffer.alloc(len + pad4(len));
    req[0] = op;
    req[1] = data1;
    req.writeUInt16LE(req.length / 4, 2);
    body.copy(req, 4);
    this.seq = (this.seq + 1) & 0xffff;
    const seq = this.seq;
    this.sock.write(req);
    if (!reply) return Promise.resolve(null);
    return new Promise((resolve, reject) => this.pending.set(seq, { resolve, reject }));
  }

  _failAll(e) {
    for (const p of this.pending.values()) p.reject(e);
    this.pending.clear();
  }

  async _selectRoot() {
    const body = Buffer.alloc(12);
    body.writeUInt32LE(this.root, 0);
    body.writeUInt32LE(CW_EVENT_MASK, 4);
    body.writeUInt32LE(SUBSTRUCTURE_NOTIFY, 8);
    await this._request(2, 0, body, { reply: false }); // ChangeWindowAttributes
    await this.atomName(1);                           // a round trip: the selection is in force
  }

  async atom(name) {
    const n = Buffer.from(name, 'latin1');
    const body = Buffer.alloc(4 + n.length + pad4(n.length));
    body.writeUInt16LE(n.length, 0);
    n.copy(body, 4);
    const r = await this._request(16, 0, body); // InternAtom
    return r.readUInt32LE(8);
  }

  async atomName(atom) {
    if (!atom) return null;
    if (this.atomNames.has(atom)) return this.atomNames.get(atom);
    const body = Buffer.alloc(4);
    body.writeUInt32LE(atom, 0);
    const r = await this._request(17, 0, body); // GetAtomName
    const name = r.subarray(32, 32 + r.readUInt16LE(8)).toString('latin1');
    this.atomNames.set(atom, name);
    return name;
  }

  // The first message (already seen, or still to come) that satisfies predicate.
  waitForMessage(predicate, { timeoutMs = 10000, since = 0, what = 'a client message' } = {}) {
    const found = this.messages.find((m) => m.time >= since && predicate(m));
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const onMessage = (m) => {
        if (m.time >= since && predicate(m)) { clearTimeout(timer); this.waiters.delete(onMessage); resolve(m); }
      };
      const timer = setTimeout(() => {
        this.waiters.delete(onMessage);
        reject(new Error(`timed out after ${timeoutMs} ms waiting for ${what}; seen: ` +
                         JSON.stringify(this.messages.map((m) => ({ window: m.window, type: m.type,
                                                                     data: m.data, names: m.names })))));
      }, timeoutMs);
      this.waiters.add(onMessage);
    });
  }

  close() {
    if (this.closed) return;
    this.closed = true;
    this._failAll(new Error('x11-watch: closed'));
    this.sock.destroy();
  }
}
