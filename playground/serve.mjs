// A small static file server for the built playground, on 127.0.0.1 only: WebAssembly must
// come as application/wasm for the browser to compile it while it downloads, which a file://
// page or a bare directory listing does not give. Node built-ins only.
// Usage: node playground/serve.mjs DIR [PORT]. PORT defaults to 8080; 0 takes a free one.
// The first line written is the page's address.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json; charset=utf-8',
  '.kelv': 'text/plain; charset=utf-8',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain; charset=utf-8',
};

const [dirArgument, portArgument = '8080'] = process.argv.slice(2);
if (!dirArgument || !/^\d+$/.test(portArgument)) {
  console.error('usage: node playground/serve.mjs DIR [PORT]');
  process.exit(2);
}
const root = fs.realpathSync(dirArgument);

// The file a request path names inside the root, or null when it names none (or leaves the
// root, through `..` or a link).
function fileFor(urlPath) {
  let relative;
  try {
    relative = decodeURIComponent(urlPath);
  } catch {
    return null;
  }
  if (relative.includes('\0')) return null;
  let file = path.join(root, path.normalize(relative));
  try {
    if (fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
    file = fs.realpathSync(file);
  } catch {
    return null;
  }
  if (file !== root && !file.startsWith(root + path.sep)) return null;
  return fs.statSync(file).isFile() ? file : null;
}

function answer(response, status, text) {
  response.writeHead(status, { 'Content-Type': 'text/plain; charset=utf-8', 'Content-Length': Buffer.byteLength(text) });
  response.end(text);
}

const server = http.createServer((request, response) => {
  if (request.method !== 'GET' && request.method !== 'HEAD') {
    response.setHeader('Allow', 'GET, HEAD');
    return answer(response, 405, 'method not allowed\n');
  }
  const urlPath = new URL(request.url, 'http://localhost').pathname;
  const file = fileFor(urlPath);
  if (!file) return answer(response, 404, 'not found\n');
  const size = fs.statSync(file).size;
  response.writeHead(200, {
    'Content-Type': types[path.extname(file).toLowerCase()] ?? 'application/octet-stream',
    'Content-Length': size,
    // A local build changes under the page: always ask again (an unchanged file is cheap).
    'Cache-Control': 'no-cache',
    'X-Content-Type-Options': 'nosniff',
  });
  if (request.method === 'HEAD') return response.end();
  fs.createReadStream(file).on('error', () => response.destroy()).pipe(response);
});

server.listen(Number(portArgument), '127.0.0.1', () => {
  console.log(`http://127.0.0.1:${server.address().port}/`);
});
server.on('error', (error) => {
  console.error(`serve: ${error.message}`);
  process.exit(1);
});
