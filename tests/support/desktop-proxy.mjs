// A go-between for a desktop-sim server: a process whose TRELLUNE_DESKTOP names the proxy's
// socket reaches the server through it. The test sees every request and can hold one back, or
// hold back its answer, while it changes the desktop: a window closing in the middle of a poll.
//
//   const proxy = await startDesktopProxy(t, desktop);
//   proxy.afterAnswer('cg_window_list_copy_window_info', 2, () => desktop.setWindow(1011, {}, 'close'));
//   await runNode(host, { env: proxy.env });
//   proxy.requests  // methods in the order they arrived
import net from 'node:net';
import path from 'node:path';

// Calls `onLine` with each complete line that arrives on `socket`.
function onLines(socket, onLine) {
  let buffer = '';
  socket.setEncoding('utf8');
  socket.on('data', (chunk) => {
    buffer += chunk;
    let newline;
    while ((newline = buffer.indexOf('\n')) >= 0) {
      onLine(buffer.slice(0, newline));
      buffer = buffer.slice(newline + 1);
    }
  });
}

function methodAndId(line) {
  try {
    const message = JSON.parse(line);
    return { method: message.method, id: message.id };
  } catch {
    return {};
  }
}

class DesktopProxy {
  requests = [];
  #server;
  #sockets = new Set();
  #hooks = [];  // { method, nth, when: 'request' | 'answer', hook }
  #seen = new Map();  // method -> requests so far

  constructor(server, socketPath, upstreamPath) {
    this.#server = server;
    this.socketPath = socketPath;
    this.upstreamPath = upstreamPath;
  }

  get env() {
    return { ...process.env, TRELLUNE_DESKTOP: this.socketPath };
  }

  // The `nth` request of `method` (counted over every connection, from 1) reaches the server
  // only once `hook` has settled.
  beforeRequest(method, nth, hook) {
    this.#hooks.push({ method, nth, when: 'request', hook });
  }

  // The answer to the `nth` request of `method` reaches the client only once `hook` has settled.
  afterAnswer(method, nth, hook) {
    this.#hooks.push({ method, nth, when: 'answer', hook });
  }

  // Requests of one connection keep their order, and so do its answers and pushes.
  connect(client) {
    const upstream = net.createConnection(this.upstreamPath);
    this.#sockets.add(client).add(upstream);
    const heldAnswers = new Map();  // request id -> hook
    let toServer = Promise.resolve();
    let toClient = Promise.resolve();
    onLines(client, (line) => {
      const { method, id } = methodAndId(line);
      let hook;
      if (method !== undefined) {
        this.requests.push(method);
        const nth = (this.#seen.get(method) ?? 0) + 1;
        this.#seen.set(method, nth);
        for (const h of this.#hooks) {
          if (h.method !== method || h.nth !== nth) continue;
          if (h.when === 'request') hook = h.hook;
          else heldAnswers.set(id, h.hook);
        }
      }
      toServer = toServer.then(async () => {
        if (hook) await hook();
        upstream.write(`${line}\n`);
      });
    });
    onLines(upstream, (line) => {
      const { id } = methodAndId(line);
      const hook = heldAnswers.get(id);
      heldAnswers.delete(id);
      toClient = toClient.then(async () => {
        if (hook) await hook();
        client.write(`${line}\n`);
      });
    });
    const close = () => {
      client.destroy();
      upstream.destroy();
    };
    client.on('close', close).on('error', close);
    upstream.on('close', close).on('error', close);
  }

  stop() {
    for (const socket of this.#sockets) socket.destroy();
    return new Promise((resolve) => this.#server.close(resolve));
  }
}

// A proxy for `desktop` (from startDesktop), listening next to the desktop's own socket; with a
// test context `t` it stops when the test ends.
export async function startDesktopProxy(t, desktop) {
  const socketPath = path.join(desktop.dir, `proxy-${Date.now()}.sock`);
  let proxy;
  const server = net.createServer((client) => proxy.connect(client));
  proxy = new DesktopProxy(server, socketPath, desktop.socketPath);
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(socketPath, resolve);
  });
  if (t) t.after(() => proxy.stop());
  return proxy;
}
