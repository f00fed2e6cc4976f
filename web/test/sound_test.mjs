#!/usr/bin/env node
// The page's sound in Debian's Chromium, headless, with no sound device: the audio stays
// off until the reader's first click, a DOS program's speaker tone then reaches the
// worklet and comes out at its pitch, the worklet holds no more than its bound, and
// once the program falls silent the audio stops and the worklet does no more work.
//
// sound_test.mjs --site DIR --issue DIR --beep BEEP.COM --work DIR
// Exit 0: passed; 1: failed (the reason on stderr); 77: skipped, with the reason.
import {cpSync, mkdirSync, rmSync} from "node:fs";
import {join, resolve} from "node:path";

import {arg, kStepMs, launch, requireBrowser, startServer, until} from "./harness.mjs";

const kWholeRunMs = 120000;
// The tone: 1,193,182 Hz / 1193, within 0.5%.
const kBeepHz = 1193182 / 1193;
const kPitchTolerance = 0.005;
// What the worklet may hold at most (web/sound.js).
const kMaxQueuedFrames = 3840;

const site = resolve(arg("site", ""));
const demoIssue = arg("issue");
const beep = arg("beep");
const work = resolve(arg("work", "/tmp/vork-sound-test"));
const {chromium, puppeteer} = await requireBrowser(site);

const watchdog = setTimeout(() => {
  console.error("FAILED: the sound test did not finish within " + kWholeRunMs / 1000 + " s");
  process.exit(1);
}, kWholeRunMs);

rmSync(work, {recursive: true, force: true});
const folder = join(work, "BEEPS");
mkdirSync(work, {recursive: true});
cpSync(demoIssue, folder, {recursive: true});
cpSync(beep, join(folder, "GAME1.CHR"));

const {server, url} = await startServer(site);
const browser = await launch(puppeteer, chromium);
let failed = false;
try {
  const page = await browser.newPage();
  await page.setViewport({width: 1200, height: 900, deviceScaleFactor: 1});
  const problems = [];
  page.on("pageerror", error => problems.push(String(error)));
  const screen = () => page.evaluate(() => window.vorkTest.screen());
  const sound = () => page.evaluate(() => window.vorkTest.sound());
  async function waitForScreen(text, what) {
    let last = "";
    try {
      await until(async () => (last = await screen()).includes(text), what);
    } catch (error) {
      throw new Error(error.message + ": \"" + text + "\" is not on the screen:\n" +
                      last.split("\n").slice(0, 25).join("\n"));
    }
  }
  async function press(key, text, what) {
    await page.keyboard.press(key);
    await waitForScreen(text, what);
  }

  await page.goto(url + "?scale=1&test", {waitUntil: "load", timeout: kStepMs});
  await waitForScreen("Press a key to open the magazine", "the intro");
  const before = await sound();
  if (before.state !== "off") throw new Error("the audio started before any click: " + before.state);

  // Picking the folder is the first click: the audio starts, and stays suspended while
  // the PC makes no sound.
  const [chooser] = await Promise.all([
    page.waitForFileChooser({timeout: kStepMs}),
    page.click("label[title^='Reads a folder']"),
  ]);
  await chooser.accept([folder]);
  await until(async () => (await sound()).state === "suspended", "the audio waiting, suspended");
  await waitForScreen("Press a key to open the magazine", "the picked issue's intro");
  await new Promise(done => setTimeout(done, 300));
  await press("Space", " Misc.  Games", "the bar");
  await press("ArrowDown", "VorK Notice", "the first pull-down");
  await press("ArrowRight", "F-29 Retaliator", "Games");
  await press("Enter", "Beeping at 1000.2 Hz", "the beeping entry");

  // A second of the tone reached the worklet and the speakers (the analyser looks at the
  // last 0.68 s).
  const heard = await until(async () => {
    const now = await sound();
    return now.state === "running" && now.stats.played > 48000 &&
           Math.abs(now.peakHz / kBeepHz - 1) < kPitchTolerance ? now : null;
  }, "the tone at " + kBeepHz.toFixed(1) + " Hz through the worklet");
  console.log("heard " + heard.peakHz.toFixed(1) + " Hz (" +
              ((heard.peakHz / kBeepHz - 1) * 100).toFixed(2) + "%) at " + heard.peakDb.toFixed(1) +
              " dB, " + heard.delayMs.toFixed(0) + " ms behind; worklet: " +
              JSON.stringify(heard.stats));
  const queued = heard.stats.received - heard.stats.played - heard.stats.dropped;
  if (queued > kMaxQueuedFrames) {
    throw new Error("the worklet holds " + queued + " frames, more than " + kMaxQueuedFrames);
  }
  if (heard.stats.peak < 0.01) throw new Error("the tone is too quiet: peak " + heard.stats.peak);

  // Silent again: the audio stops, and the worklet plays nothing more.
  await press("Space", "Quiet now", "the entry gone quiet");
  await until(async () => (await sound()).state === "suspended", "the audio suspended after the tone",
              5000);
  const stopped = (await sound()).stats.played;
  await new Promise(done => setTimeout(done, 500));
  const later = (await sound()).stats.played;
  if (later !== stopped) throw new Error("the worklet played " + (later - stopped) + " frames while silent");
  await press("Space", "the magazine that comes on a disk", "the logo after the entry");
  if (problems.length > 0) throw new Error("the page reported errors: " + problems.join("; "));
  console.log("1 passed, 0 failed");
} catch (error) {
  failed = true;
  console.error("FAILED: " + (error && error.stack ? error.stack : error));
} finally {
  await browser.close().catch(() => {});
  server.kill();
  clearTimeout(watchdog);
}
process.exit(failed ? 1 : 0);
