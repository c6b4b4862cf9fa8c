// A small static server for the built page on 127.0.0.1, the way a browser user would load it.
import { createServer } from 'node:http';
import { readFile } from 'node:fs/promises';
import path from 'node:path';

const CONTENT_TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
};

/** Path of a page on the same origin with no script, used to seed storage before the app loads. */
export const BLANK_PAGE = '/__e2e-blank';

/**
 * Serves `root` on a free loopback port. Unknown paths answer index.html, as the desktop window
 * does. Answers { url, close }.
 */
export async function startStaticServer(root) {
  const resolvedRoot = path.resolve(root);
  const server = createServer(async (request, response) => {
    try {
      const pathname = decodeURIComponent(new URL(request.url ?? '/', 'http://127.0.0.1').pathname);
      if (pathname === BLANK_PAGE) {
        response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
        response.end('<!doctype html><title>blank</title>');
        return;
      }
      let file = path.resolve(resolvedRoot, '.' + pathname);
      if (!file.startsWith(resolvedRoot + path.sep) || pathname.endsWith('/')) file = path.join(resolvedRoot, 'index.html');
      let body;
      try {
        body = await readFile(file);
      } catch {
        file = path.join(resolvedRoot, 'index.html');
        body = await readFile(file);
      }
      response.writeHead(200, {
        'content-type': CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream',
        'cache-control': 'no-store',
      });
      response.end(body);
    } catch (error) {
      response.writeHead(500, { 'content-type': 'text/plain' });
      response.end(String(error));
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
