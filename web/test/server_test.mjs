// The loopback server: it serves the site's files with their types, compressed where the
// browser takes gzip, answers on 127.0.0.1 only, and never hands out a file outside the
// site, whatever the request's path.
import assert from "node:assert/strict";
import {mkdtempSync, mkdirSync, rmSync, writeFileSync} from "node:fs";
import {request} from "node:http";
import {tmpdir} from "node:os";
import {join} from "node:path";
import {test} from "node:test";
import {gunzipSync} from "node:zlib";

import {startServer} from "./harness.mjs";

const root = mkdtempSync(join(tmpdir(), "vork-server-test-"));
const site = join(root, "site");
mkdirSync(site);
writeFileSync(join(site, "index.html"), "<!DOCTYPE html><title>page</title>");
writeFileSync(join(site, "vork.wasm"), Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]));
writeFileSync(join(root, "secret.txt"), "the secret beside the site");

// A raw GET: the path goes out as written, without the client tidying it.
function get(port, path, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = request({host: "127.0.0.1", port, path, headers, timeout: 5000}, response => {
      const chunks = [];
      response.on("data", chunk => chunks.push(chunk));
      response.on("end", () => resolve({status: response.statusCode, headers: response.headers,
                                        body: Buffer.concat(chunks)}));
    });
    req.on("timeout", () => req.destroy(new Error("no answer within 5 s for " + path)));
    req.on("error", reject);
    req.end();
  });
}

test("the loopback server", async t => {
  const {server, url} = await startServer(site);
  const port = Number(new URL(url).port);
  t.after(() => {
    server.kill();
    rmSync(root, {recursive: true, force: true});
  });

  await t.test("serves the page and the module with their types", async () => {
    const page = await get(port, "/");
    assert.equal(page.status, 200);
    assert.match(page.headers["content-type"], /^text\/html/);
    const wasm = await get(port, "/vork.wasm", {"accept-encoding": "gzip"});
    assert.equal(wasm.headers["content-type"], "application/wasm");
    assert.equal(wasm.headers["content-encoding"], "gzip");
    assert.deepEqual(gunzipSync(wasm.body), Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]));
  });

  await t.test("hands out nothing outside the site", async () => {
    for (const path of ["/../secret.txt", "/%2e%2e/secret.txt", "/..%2fsecret.txt",
                        "/%2e%2e%2fsecret.txt", "//../secret.txt", "/nothing-here"]) {
      const answer = await get(port, path);
      assert.ok(answer.status === 403 || answer.status === 404, path + " gave " + answer.status);
      assert.ok(!answer.body.toString().includes("the secret"), path);
    }
  });

  await t.test("answers a malformed address with 400", async () => {
    assert.equal((await get(port, "/%E0%A4%A")).status, 400);
  });

  await t.test("listens on the loopback address", () => {
    assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
  });
});
