// Serves the demo page on 127.0.0.1: the page from this folder and the
// built package under /quorvel/.
//
//   npm run demo [-- --port N]      (N = 0 picks a free port)
//
// QUORVEL_PACKAGE_DIR names the package folder (build/web/package of the
// checkout by default, which `npm run build` makes).
import { existsSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const packageDir = resolve(process.env.QUORVEL_PACKAGE_DIR ?? join(here, '../../build/web/package'));
const portAt = process.argv.indexOf('--port');
const port = portAt > 0 ? Number(process.argv[portAt + 1]) : 8080;

if (!existsSync(join(packageDir, 'quorvel.wasm'))) {
  console.error(`quorvel demo: no built package in ${packageDir}; run \`npm run build\` in web/ first`);
  process.exit(1);
}
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  console.error(`quorvel demo: --port takes a number from 0 to 65535, not ${process.argv[portAt + 1]}`);
  process.exit(1);
}

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.wav': 'audio/wav',
};

// The file a request names inside `base`, or null (outside it, or none).
function fileIn(base, path) {
  const file = normalize(join(base, decodeURIComponent(path)));
  if (file !== base && !file.startsWith(base + sep)) return null;
  if (!existsSync(file) || !statSync(file).isFile()) return null;
  return file;
}

const server = createServer((request, response) => {
  const { pathname } = new URL(request.url, 'http://127.0.0.1');
  const file = pathname.startsWith('/quorvel/')
    ? fileIn(packageDir, pathname.slice('/quorvel/'.length))
    : fileIn(here, pathname === '/' ? 'index.html' : pathname.slice(1));
  if (file === null || file.endsWith('serve.js')) {
    response.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
    return;
  }
  response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' });
  response.end(readFileSync(file));
});

server.listen(port, '127.0.0.1', () => {
  console.log(`Quorvel demo: http://127.0.0.1:${server.address().port}/`);
});
