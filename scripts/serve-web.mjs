#!/usr/bin/env node
// serve-web.mjs SITE_DIR [PORT]: serves the page's static site on 127.0.0.1 only (never
// on another address), compressed where the browser takes gzip. PORT 0 picks a free one;
// the address is printed as "serving http://127.0.0.1:PORT/" once it listens.
import {createServer} from "node:http";
import {readFile} from "node:fs/promises";
import {extname, join, normalize, resolve, sep} from "node:path";
import {gzipSync} from "node:zlib";

const kTypes = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".wasm": "application/wasm",
  ".com": "application/octet-stream",
  ".png": "image/png",
};
const kCompressible = new Set([".html", ".js", ".css", ".wasm"]);

const [siteArg, portArg = "8017"] = process.argv.slice(2);
if (!siteArg) {
  console.error("usage: serve-web.mjs SITE_DIR [PORT]");
  process.exit(2);
}
const site = resolve(siteArg);

const server = createServer(async (request, response) => {
  let path;
  try {
    path = decodeURIComponent(new URL(request.url, "http://127.0.0.1").pathname);
  } catch {
    response.writeHead(400, {"content-type": "text/plain"}).end("bad address\n");
    return;
  }
  const file = normalize(join(site, path.endsWith("/") ? path + "index.html" : path));
  if (file !== site && !file.startsWith(site + sep)) {
    response.writeHead(403).end("outside the site\n");
    return;
  }
  let body;
  try {
    body = await readFile(file);
  } catch {
    response.writeHead(404, {"content-type": "text/plain"}).end("not found\n");
    return;
  }
  const type = extname(file);
  const headers = {"content-type": kTypes[type] || "application/octet-stream",
                   "cache-control": "no-cache"};
  if (kCompressible.has(type) && /\bgzip\b/.test(request.headers["accept-encoding"] || "")) {
    body = gzipSync(body);
    headers["content-encoding"] = "gzip";
  }
  headers["content-length"] = body.length;
  response.writeHead(200, headers).end(body);
});

server.on("error", error => {
  console.error("serve-web: " + error.message);
  process.exit(1);
});
server.listen(Number(portArg), "127.0.0.1", () => {
  console.log(`serving http://127.0.0.1:${server.address().port}/ from ${site}`);
});
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => server.close(() => process.exit(0)));
