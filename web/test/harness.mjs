// What the page's browser test and its figures share: the command line, Chromium found
// on PATH (never downloaded), the loopback server, and the browser with a bound on every
// protocol call.
import {spawn, spawnSync} from "node:child_process";
import {existsSync} from "node:fs";
import {dirname, join, resolve} from "node:path";
import {fileURLToPath} from "node:url";

export const kSkip = 77;
export const kStepMs = 30000;
const here = dirname(fileURLToPath(import.meta.url));

export function arg(name, fallback) {
  const at = process.argv.indexOf("--" + name);
  return at > 0 ? process.argv[at + 1] : fallback;
}

export function skip(why) {
  console.log("SKIPPED: " + why);
  process.exit(kSkip);
}

export function which(program) {
  const found = spawnSync("sh", ["-c", "command -v " + program], {encoding: "utf8"});
  return found.status === 0 ? found.stdout.trim() : null;
}

// The site, Chromium and puppeteer-core, or a skip that says which is missing.
export async function requireBrowser(site) {
  const chromium = which("chromium");
  if (!chromium) skip("Debian's chromium is not installed (apt-get install chromium)");
  if (!existsSync(join(site, "vork.wasm"))) {
    skip("the page was not built in " + site + " (emcc missing? apt-get install emscripten)");
  }
  try {
    const puppeteer = (await import("puppeteer-core")).default;
    return {chromium, puppeteer};
  } catch {
    return skip("puppeteer-core is not installed (npm ci --prefix " + here + ")");
  }
}

// Serves `site` on a free loopback port; resolves to {server, url}.
export function startServer(site) {
  const script = resolve(here, "..", "..", "scripts", "serve-web.mjs");
  const server = spawn(process.execPath, [script, site, "0"], {stdio: ["ignore", "pipe", "inherit"]});
  return new Promise((resolvePort, reject) => {
    const timer = setTimeout(() => reject(new Error("the server did not start within 10 s")), 10000);
    server.stdout.on("data", chunk => {
      const match = /http:\/\/127\.0\.0\.1:(\d+)\//.exec(String(chunk));
      if (match) {
        clearTimeout(timer);
        resolvePort({server, url: match[0]});
      }
    });
    server.on("exit", code => reject(new Error("the server ended with " + code)));
  });
}

export function launch(puppeteer, chromium) {
  return puppeteer.launch({
    executablePath: chromium,
    headless: true,
    protocolTimeout: kStepMs,
    args: [
      // Chromium's sandbox refuses to start as root.
      ...(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : []),
      "--force-color-profile=srgb",
      "--force-device-scale-factor=1",
      "--window-size=1200,900",
    ],
  });
}

// Polls `probe` every 50 ms until it gives something true; fails with `what` and the
// last value after `limitMs`.
export async function until(probe, what, limitMs = kStepMs) {
  const end = Date.now() + limitMs;
  let last;
  while (Date.now() < end) {
    last = await probe();
    if (last) return last;
    await new Promise(done => setTimeout(done, 50));
  }
  throw new Error(what + " did not happen within " + limitMs / 1000 + " s");
}
