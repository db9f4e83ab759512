#!/usr/bin/env node
// Serves the web build on 127.0.0.1 with what its threads need: the page isolated from
// other origins (Cross-Origin-Opener-Policy and Cross-Origin-Embedder-Policy), and .wasm
// as application/wasm.
//   node tools/web/serve.js DIR [PORT]     PORT 0 picks a free one; the address is printed
//   VESPERLYN_SERVE_PLAIN=1                without the two headers (the page then runs on
//                                          one thread)
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');

const root = path.resolve(process.argv[2] || 'build-web');
const port = Number(process.argv[3] || 8080);
const isolated = !process.env.VESPERLYN_SERVE_PLAIN;

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.data': 'application/octet-stream',
  '.png': 'image/png',
  '.css': 'text/css; charset=utf-8',
};

const server = http.createServer((req, res) => {
  let file;
  try {
    const url = new URL(req.url, 'http://127.0.0.1');
    file = path.join(root, decodeURIComponent(url.pathname));
  } catch (e) {
    res.writeHead(400).end();
    return;
  }
  if (file !== root && !file.startsWith(root + path.sep)) {
    res.writeHead(403).end();
    return;
  }
  if (file.endsWith(path.sep) || file === root) file = path.join(file, 'index.html');
  fs.readFile(file, (error, body) => {
    if (error) {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found\n');
      return;
    }
    const headers = {
      'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-cache',
    };
    if (isolated) {
      headers['Cross-Origin-Opener-Policy'] = 'same-origin';
      headers['Cross-Origin-Embedder-Policy'] = 'require-corp';
    }
    res.writeHead(200, headers);
    res.end(req.method === 'HEAD' ? undefined : body);
  });
});

server.listen(port, '127.0.0.1', () => {
  console.log(`Serving ${root} on http://127.0.0.1:${server.address().port}/` +
              (isolated ? '' : ' (without cross-origin isolation)'));
});
