#!/usr/bin/env node
// The page in Debian's Chromium, headless, through the browser's own input events: the
// intro, the bar, a pull-down, an article, the quit dialog by mouse and Quit Fast, and a
// folder issue and a .zip opened through the pickers. The screen is read as cells through the page's
// test hook; a screenshot of the canvas must equal the PNG the headless engine dumps.
//
// browser_test.mjs --site DIR --vorkmag PATH --issue DIR --work DIR
// Exit 0: passed; 1: failed (the reason on stderr); 77: skipped, with the reason.
import {spawnSync} from "node:child_process";
import {cpSync, mkdirSync, rmSync, writeFileSync} from "node:fs";
import {join, resolve} from "node:path";
import {constants, deflateRawSync} from "node:zlib";

import {arg, kStepMs, launch, requireBrowser, skip, startServer, which} from "./harness.mjs";

const kWholeRunMs = 150000;

const site = resolve(arg("site", ""));
const vorkmag = resolve(arg("vorkmag", "vorkmag"));
const demoIssue = arg("issue");
const work = resolve(arg("work", "/tmp/vork-browser-test"));
if (!which("zip")) skip("zip is not installed (apt-get install zip)");
if (!which("compare")) skip("ImageMagick's compare is not installed (apt-get install imagemagick)");
const {chromium, puppeteer} = await requireBrowser(site);

// Nothing in this test waits without a bound.
const watchdog = setTimeout(() => {
  console.error("FAILED: the browser test did not finish within " + kWholeRunMs / 1000 + " s");
  process.exit(1);
}, kWholeRunMs);

rmSync(work, {recursive: true, force: true});
mkdirSync(work, {recursive: true});

// The headless engine's picture of the same screen, from the same renderer.
function headlessPng(scenario, name) {
  const dir = join(work, "headless");
  mkdirSync(dir, {recursive: true});
  writeFileSync(join(dir, "scenario.txt"), scenario);
  const run = spawnSync(vorkmag, ["--demo", "--script", "scenario.txt"],
                        {cwd: dir, encoding: "utf8", timeout: 60000});
  if (run.status !== 0) throw new Error("vorkmag --script failed: " + run.stderr + (run.error || ""));
  return join(dir, name);
}

function differentPixels(a, b) {
  const compare = spawnSync("compare", ["-metric", "AE", a, b, join(work, "difference.png")],
                            {encoding: "utf8", timeout: 30000});
  const count = Number.parseFloat(compare.stderr);
  if (Number.isNaN(count)) throw new Error("compare failed: " + compare.stderr);
  return count;
}

// `megabytes` MiB of zeros as raw deflate, made in a moment: one MiB deflated up to a
// full flush (so that each MiB deflates to the same bytes), repeated, and a last block.
function deflatedZeros(megabytes) {
  const flush = {level: 9, finishFlush: constants.Z_FULL_FLUSH};
  const one = deflateRawSync(Buffer.alloc(1 << 20), flush);
  return Buffer.concat([...Array(megabytes).fill(one), Buffer.from([0x03, 0x00])]);
}

// A .zip of one deflated entry that says it unpacks to `stated` bytes (APPNOTE's local
// header, central directory header and end record; the CRC is left 0, as the page does
// not check it).
function zipOf(name, deflated, stated) {
  const nameBytes = Buffer.from(name);
  const local = Buffer.alloc(30);
  local.writeUInt32LE(0x04034b50, 0);
  local.writeUInt16LE(20, 4);
  local.writeUInt16LE(8, 8);
  local.writeUInt32LE(deflated.length, 18);
  local.writeUInt32LE(stated, 22);
  local.writeUInt16LE(nameBytes.length, 26);
  const central = Buffer.alloc(46);
  central.writeUInt32LE(0x02014b50, 0);
  central.writeUInt16LE(20, 4);
  central.writeUInt16LE(20, 6);
  central.writeUInt16LE(8, 10);
  central.writeUInt32LE(deflated.length, 20);
  central.writeUInt32LE(stated, 24);
  central.writeUInt16LE(nameBytes.length, 28);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(1, 8);
  end.writeUInt16LE(1, 10);
  end.writeUInt32LE(central.length + nameBytes.length, 12);
  end.writeUInt32LE(local.length + nameBytes.length + deflated.length, 16);
  return Buffer.concat([local, nameBytes, deflated, central, nameBytes, end]);
}

// Hostile archives, made here and small (about 1 MB each): an honest entry of 1 GiB, and
// a bomb of 1 GiB that says it unpacks to 4 KiB.
const gibOfZeros = deflatedZeros(1024);
writeFileSync(join(work, "huge.zip"), zipOf("ISSUE/GAME1.CHR", gibOfZeros, 1 << 30));
writeFileSync(join(work, "bomb.zip"), zipOf("ISSUE/GAME1.CHR", gibOfZeros, 4096));

const {server, url} = await startServer(site);
const browser = await launch(puppeteer, chromium);
let failed = false;
try {
  const page = await browser.newPage();
  await page.setViewport({width: 1200, height: 900, deviceScaleFactor: 1});
  const problems = [];
  page.on("pageerror", error => problems.push(String(error)));

  const screen = () => page.evaluate(() => window.vorkTest.screen());
  async function waitForScreen(text, what) {
    const end = Date.now() + kStepMs;
    let last = "";
    while (Date.now() < end) {
      last = await screen();
      if (last.includes(text)) return last;
      await new Promise(done => setTimeout(done, 50));
    }
    throw new Error(what + ": \"" + text + "\" did not appear within " + kStepMs / 1000 +
                    " s; the screen was:\n" + last.split("\n").slice(0, 25).join("\n"));
  }
  // The PC is idle: it has waited for input again since we last looked.
  async function settle() {
    const before = await page.evaluate(() => window.vorkTest.inputWaits());
    await page.waitForFunction(n => window.vorkTest.inputWaits() > n + 2, {timeout: kStepMs}, before);
  }
  async function waitForStatus(text, what) {
    try {
      await page.waitForFunction(t => document.getElementById("status").textContent.includes(t),
                                 {timeout: kStepMs}, text);
    } catch {
      const status = await page.$eval("#status", element => element.textContent);
      throw new Error(what + ": the status line did not say \"" + text + "\" within " +
                      kStepMs / 1000 + " s; it says \"" + status + "\"");
    }
  }
  async function press(key, text, what) {
    await page.keyboard.press(key);
    return waitForScreen(text, what);
  }
  async function clickCell(text, what) {
    const rows = (await screen()).split("\n").slice(0, 25);
    const row = rows.findIndex(line => line.includes(text));
    if (row < 0) throw new Error(what + ": \"" + text + "\" is not on the screen");
    const column = [...rows[row]].join("").indexOf(text) + Math.floor(text.length / 2);
    const box = await (await page.$("#screen")).boundingBox();
    const x = box.x + ((column + 0.5) * box.width) / 80;
    const y = box.y + ((row + 0.5) * box.height) / 25;
    await page.mouse.move(x, y, {steps: 4});
    await page.mouse.down();
    await settle();
    await page.mouse.up();
  }

  // From an opened issue's intro to the page of the first entry of Games.
  async function firstGamePage(issue, text) {
    await waitForScreen("Press a key to open the magazine", issue + "'s intro");
    await settle();
    await press("Space", " Misc.  Games", issue + "'s bar");
    await press("ArrowDown", "VorK Notice", issue + "'s first pull-down");
    await press("ArrowRight", "F-29 Retaliator", issue + "'s Games");
    await press("Enter", text, issue + "'s own page");
  }

  const started = Date.now();
  await page.goto(url + "?scale=1&test", {waitUntil: "load", timeout: kStepMs});
  await waitForScreen("Press a key to open the magazine", "the intro");
  console.log("intro after " + (Date.now() - started) + " ms; first frame after " +
              Math.round(await page.evaluate(() => window.vorkTest.figures.firstFrameMs)) + " ms");

  // The canvas against the headless engine's PNG of the same screen. The cursor blinks
  // on the page's clock, so one of a few shots a blink apart shows the dumped phase.
  await settle();
  const shots = [];
  for (let i = 0; i < 8; ++i) {
    const shot = join(work, "page-intro-" + i + ".png");
    await (await page.$("#screen")).screenshot({path: shot});
    shots.push(shot);
    await new Promise(done => setTimeout(done, 70));
  }

  await press("Space", " Misc.  Games  Anarchy", "the bar after a key");
  await press("ArrowDown", "VorK Notice", "the first pull-down");
  await press("ArrowRight", "F-29 Retaliator", "the next pull-down");
  await press("Enter", "Press any key to return to the menus.", "the first article of Games");
  // Break ends the article, which waits for a key, as Ctrl-Break would: the logo is back.
  await settle();
  await page.click("#break");
  await waitForScreen("the magazine that comes on a disk", "the logo after Break in the article");

  // The quit dialog by mouse: a press on a title opens its pull-down, Escape leaves it.
  await settle();
  await clickCell("Misc.", "the bar");
  await waitForScreen("VorK Notice", "the pull-down opened by mouse");
  await press("Escape", "Quit Fast", "the quit dialog");
  await settle();
  await clickCell("Quit Fast", "the quit dialog");
  await waitForStatus("has ended", "Quit Fast");
  await page.click("#restart");
  await waitForScreen("Press a key to open the magazine", "the intro after Restart");

  // A folder issue through the picker: the demo issue with its first game page replaced
  // by the second, and a file DOS cannot see.
  const folder = join(work, "MYISSUE");
  cpSync(demoIssue, folder, {recursive: true});
  cpSync(join(demoIssue, "GAME2.CHR"), join(folder, "GAME1.CHR"));
  writeFileSync(join(folder, "Read me first.txt"), "not an 8.3 name\n");
  const [chooser] = await Promise.all([
    page.waitForFileChooser({timeout: kStepMs}),
    page.click("label[title^='Reads a folder']"),
  ]);
  await chooser.accept([folder]);
  await waitForStatus("Running MYISSUE", "the folder picked");
  const notes = await page.$eval("#issue-notes", element => element.textContent);
  if (!notes.includes("Read me first.txt")) {
    throw new Error("the page does not say which file it left out: \"" + notes + "\"");
  }
  await firstGamePage("the folder issue", "review of the game Tie-");

  // A .zip of an issue through the other picker: first one that is not an archive and
  // hostile ones, then one holding the demo issue with its first game page replaced by
  // the third.
  async function pickZip(path) {
    const [zipChooser] = await Promise.all([
      page.waitForFileChooser({timeout: kStepMs}),
      page.click("label[title^='Reads a .zip']"),
    ]);
    await zipChooser.accept([path]);
  }
  writeFileSync(join(work, "broken.zip"), "PK this is no archive");
  await pickZip(join(work, "broken.zip"));
  await waitForStatus("broken.zip: cannot open the issue: not a .zip archive", "a broken .zip");
  // Refused archives leave the page as it was: the same issue runs, the same page shows.
  const hostile = [["huge.zip", "it unpacks to 1024 MiB; a page holds at most"],
                   ["huge.zip", "it unpacks to 1024 MiB; a page holds at most"],
                   ["bomb.zip", "ISSUE/GAME1.CHR unpacks to more than its stated size"]];
  for (const [file, says] of hostile) {
    await page.$eval("#status", element => { element.textContent = ""; });
    const picked = Date.now();
    await pickZip(join(work, file));
    await waitForStatus(file + ": cannot open the issue: " + says, "a hostile " + file);
    console.log(file + " refused after " + (Date.now() - picked) + " ms");
  }
  await waitForScreen("review of the game Tie-", "the folder issue after the refused archives");
  const zipped = join(work, "ZIPPED");
  cpSync(demoIssue, zipped, {recursive: true});
  cpSync(join(demoIssue, "GAME3.CHR"), join(zipped, "GAME1.CHR"));
  const zip = spawnSync("zip", ["-q", "-r", join(work, "issue.zip"), "ZIPPED"],
                        {cwd: work, encoding: "utf8", timeout: 30000});
  if (zip.status !== 0) throw new Error("zip failed: " + zip.stderr + (zip.error || ""));
  await pickZip(join(work, "issue.zip"));
  await waitForStatus("Running issue.zip", "the .zip picked");
  await firstGamePage("the zipped issue", "Viking Child: what it is like");

  const reference = headlessPng("dump intro.png\n", "intro.png");
  const different = Math.min(...shots.map(shot => differentPixels(shot, reference)));
  if (different !== 0) {
    throw new Error("the canvas differs from the headless PNG in " + different +
                    " pixels at best (" + shots.join(", ") + " against " + reference + ")");
  }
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
