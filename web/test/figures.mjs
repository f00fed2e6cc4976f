#!/usr/bin/env node
// The page's figures, printed: what a reader downloads (each file and gzip-compressed, as
// the loopback server sends it), time to the first frame and to the intro, the CPU
// benchmark's MIPS in the page next to the native cpu_bench of the same run, and the CPU
// an idle tab takes (the browser's processes, over ten seconds at the menu bar, its audio
// started by the first key and suspended while the PC is silent).
//
// figures.mjs --site DIR [--cpu-bench PATH]
import {spawnSync} from "node:child_process";
import {readdirSync, readFileSync} from "node:fs";
import {join, resolve} from "node:path";
import {gzipSync} from "node:zlib";

import {arg, launch, requireBrowser, startServer, until} from "./harness.mjs";

const kIdleMs = 10000;
const kMipsMs = 3000;
const site = resolve(arg("site", ""));
const cpuBench = arg("cpu-bench");
const {chromium, puppeteer} = await requireBrowser(site);

let total = 0, packed = 0;
for (const name of readdirSync(site).sort()) {
  if (name === "cpu-mix.com") continue;
  const bytes = readFileSync(join(site, name));
  const gz = gzipSync(bytes).length;
  total += bytes.length;
  packed += gz;
  console.log(`download  ${name.padEnd(12)} ${String(bytes.length).padStart(9)} bytes, gzip ${gz}`);
}
console.log(`download  all          ${String(total).padStart(9)} bytes, gzip ${packed}`);

// CPU seconds of the browser and every process below it.
function browserCpuSeconds(rootPid) {
  const parent = new Map();
  const ticks = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      parent.set(Number(entry), Number(fields[1]));
      ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
    } catch {
      // The process has ended meanwhile.
    }
  }
  let sum = 0;
  for (const [pid, used] of ticks) {
    for (let p = pid; p > 1; p = parent.get(p) || 0) {
      if (p === rootPid) {
        sum += used;
        break;
      }
    }
  }
  return sum / 100;
}

const {server, url} = await startServer(site);
const browser = await launch(puppeteer, chromium);
try {
  const page = await browser.newPage();
  await page.setViewport({width: 1200, height: 900, deviceScaleFactor: 1});
  await page.goto(url + "?test", {waitUntil: "load"});
  const screen = () => page.evaluate(() => window.vorkTest.screen());
  await until(async () => (await screen()).includes("Press a key"), "the intro");
  const firstFrame = await page.evaluate(() => window.vorkTest.figures.firstFrameMs);
  const intro = await page.evaluate(() => performance.now());
  console.log(`first frame ${Math.round(firstFrame)} ms after navigation; intro waiting after ${Math.round(intro)} ms`);

  await page.keyboard.press("Space");
  await until(async () => (await screen()).includes(" Misc.  Games"), "the bar");
  await new Promise(done => setTimeout(done, 1000));
  const pid = browser.process().pid;
  const cpuBefore = browserCpuSeconds(pid);
  const tasksBefore = (await page.metrics()).TaskDuration;
  const countsBefore = await page.evaluate(() => ({...window.vorkTest.figures}));
  await new Promise(done => setTimeout(done, kIdleMs));
  const cpu = (browserCpuSeconds(pid) - cpuBefore) / (kIdleMs / 1000);
  const tasks = ((await page.metrics()).TaskDuration - tasksBefore) / (kIdleMs / 1000);
  const counts = await page.evaluate(() => ({...window.vorkTest.figures}));
  const perSecond = key => ((counts[key] - countsBefore[key]) / (kIdleMs / 1000)).toFixed(1);
  console.log(`idle tab at the bar, a second: ${perSecond("waits")} waits for input, ` +
              `${perSecond("yields")} frames given back, ${perSecond("frames")} frames drawn`);
  // The key started the page's audio; with the PC silent it waits suspended.
  const audio = (await page.evaluate(() => window.vorkTest.sound())).state;
  console.log(`idle tab at the bar: browser processes ${(cpu * 100).toFixed(1)}% of a core, ` +
              `page main thread busy ${(tasks * 100).toFixed(2)}%, audio ${audio}`);

  // The same tab behind another one: the browser stops its animation frames and slows
  // its timers.
  const front = await browser.newPage();
  await front.bringToFront();
  const hidden = await page.evaluate(() => document.visibilityState);
  const hiddenBefore = browserCpuSeconds(pid);
  const hiddenCounts = await page.evaluate(() => ({...window.vorkTest.figures}));
  await new Promise(done => setTimeout(done, kIdleMs));
  const hiddenCpu = (browserCpuSeconds(pid) - hiddenBefore) / (kIdleMs / 1000);
  const hiddenAfter = await page.evaluate(() => ({...window.vorkTest.figures}));
  console.log(`the same tab ${hidden} behind another: browser processes ` +
              `${(hiddenCpu * 100).toFixed(1)}% of a core, ` +
              `${((hiddenAfter.waits - hiddenCounts.waits) / (kIdleMs / 1000)).toFixed(1)} waits a second`);
  await page.bringToFront();
  await front.close();

  const mips = await page.evaluate(ms => window.vorkTest.cpuMips(ms), kMipsMs);
  console.log(`CPU mix (80186) in the page: ${mips.toFixed(1)} MIPS`);
} finally {
  await browser.close().catch(() => {});
  server.kill();
}
if (cpuBench) {
  const run = spawnSync(cpuBench, ["--benchmark_filter=BM_Mix80186"], {encoding: "utf8", timeout: 60000});
  const match = /MIPS=([\d.]+)\/s/.exec(run.stdout);
  console.log(`CPU mix (80186) native:      ${match ? match[1] : "?"} MIPS (${cpuBench})`);
}
