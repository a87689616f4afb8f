// A local HTTP server (127.0.0.1 only) that records the requests it receives.
import http from 'node:http';

export async function startRecordingServer({ status = 200 } = {}) {
  const requests = [];
  const waiters = [];
  const server = http.createServer((req, res) => {
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (chunk) => { body += chunk; });
    req.on('end', () => {
      requests.push({ method: req.method, url: req.url, headers: req.headers, body });
      res.writeHead(status, { 'content-length': 0 });
      res.end();
      waiters.splice(0).forEach((wake) => wake());
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/reports`,
    requests,
    async nextRequest(index = requests.length) {
      while (requests.length <= index) await new Promise((wake) => waiters.push(wake));
      return requests[index];
    },
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// An address on 127.0.0.1 where nothing listens.
export async function closedUrl() {
  const server = http.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return `http://127.0.0.1:${port}/reports`;
}
