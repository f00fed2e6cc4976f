// The page around the virtual PC: starts the module, hands it the reader's keys (by
// position, KeyboardEvent.code), mouse and buttons, shows its frames scaled by whole
// multiples with a 4:3 monitor's aspect, plays its sound, and opens an issue from a folder
// or a .zip.
"use strict";

(() => {
  const kPositionScale = 65536;
  const kMonitorAspect = 4 / 3;
  // How far from 4:3 a pair of whole multiples may be before the height is stretched.
  const kAspectTolerance = 0.05;
  const kMaxFactor = 8;
  const kFillWhole = 0.75;
  const kEvent = {key: 1, mouse: 2, break: 3, restart: 4, blur: 5, slower: 6, faster: 7};

  const canvas = document.getElementById("screen");
  const context = canvas.getContext("2d", {alpha: false});
  const statusLine = document.getElementById("status");
  const speedNote = document.getElementById("speed");
  const notes = document.getElementById("issue-notes");
  const params = new URLSearchParams(location.search);
  const fixedScale = params.get("scale");

  const queue = [];
  let wake = null;
  let module = null;
  let running = false;
  let issueName = "the demo issue";
  // Time to the first frame counts from the start of the page's navigation.
  const figures = {firstFrameMs: null, waits: 0, waitedMs: 0, yields: 0, frames: 0};

  function push(kind, a = 0, b = 0, c = 0, text = "") {
    queue.push({kind, a, b, c, text});
    if (wake) wake();
  }

  // --- What the module calls (vpc/web/page.cpp) -------------------------------------
  const bridge = {
    takeEvent(fields, text, textSize) {
      const event = queue.shift();
      if (!event) return 0;
      module.HEAP32[fields >> 2] = event.a;
      module.HEAP32[(fields >> 2) + 1] = event.b;
      module.HEAP32[(fields >> 2) + 2] = event.c;
      module.stringToUTF8(event.text, text, textSize);
      return event.kind;
    },
    wait(timeoutMs) {
      figures.waits++;
      figures.waitedMs += timeoutMs;
      if (queue.length > 0) return Promise.resolve();
      return new Promise(resolve => {
        const timer = setTimeout(done, Math.max(0, timeoutMs));
        function done() {
          clearTimeout(timer);
          wake = null;
          resolve();
        }
        wake = done;
      });
    },
    nextFrame() {
      figures.yields++;
      return new Promise(resolve => requestAnimationFrame(() => resolve()));
    },
    showFrame(rgba, width, height, firstRow, rows) {
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
        fit();
      }
      figures.frames++;
      const start = rgba + firstRow * width * 4;
      const pixels = new Uint8ClampedArray(module.HEAPU8.buffer, start, rows * width * 4);
      context.putImageData(new ImageData(pixels.slice(), width, rows), 0, firstRow);
      if (figures.firstFrameMs === null) figures.firstFrameMs = performance.now();
    },
    speed(note) {
      speedNote.textContent = "Speed: " + note;
    },
    soundFrames(samples, frames) {
      sound.frames(samples, frames);
    },
    soundQuiet() {
      sound.quiet();
    },
    status(isRunning, message) {
      running = isRunning;
      statusLine.textContent = message || "Running " + issueName + ". Click the screen to type.";
    },
  };

  // --- Sound: the mixer's 48 kHz stereo through an AudioWorklet (sound.js) ----------
  // The browser lets a page make sound only after the reader's first click or key: the
  // audio starts then, and the module sends frames only from then on. When the PC falls
  // silent the audio stops once the worklet has played out what it holds, so an idle
  // page does no audio work; the next sound starts it again.
  const sound = (() => {
    const kRateHz = 48000;
    const kStopAfterMs = 250;
    let context = null;
    let node = null;
    let analyser = null;
    let ready = false;
    let stopTimer = null;

    function tellModule() {
      if (module && ready) module._vork_sound_listen(1);
    }

    async function start() {
      if (context || !window.AudioContext || !window.AudioWorkletNode) return;
      document.removeEventListener("pointerdown", start, true);
      document.removeEventListener("keydown", start, true);
      try {
        context = new AudioContext({sampleRate: kRateHz, latencyHint: "interactive"});
        await context.audioWorklet.addModule("sound.js");
        node = new AudioWorkletNode(context, "vork-sound",
                                    {numberOfInputs: 0, outputChannelCount: [2]});
        // The tests look at what reaches the speakers; readers need no analyser.
        if (params.get("test") !== null) {
          analyser = new AnalyserNode(context, {fftSize: 32768, smoothingTimeConstant: 0});
          node.connect(analyser);
          analyser.connect(context.destination);
        } else {
          node.connect(context.destination);
        }
        await context.suspend();
        ready = true;
        tellModule();
      } catch (error) {
        console.warn("The PC's sound is off: " + error);
      }
    }
    document.addEventListener("pointerdown", start, true);
    document.addEventListener("keydown", start, true);

    return {
      tellModule,
      frames(samples, frames) {
        if (!ready) return;
        clearTimeout(stopTimer);
        stopTimer = null;
        if (context.state !== "running") context.resume();
        const from = samples >> 1;
        const source = module.HEAP16.subarray(from, from + frames * 2);
        const floats = new Float32Array(frames * 2);
        for (let i = 0; i < floats.length; ++i) floats[i] = source[i] / 32768;
        node.port.postMessage({frames: floats}, [floats.buffer]);
      },
      quiet() {
        if (!ready || stopTimer !== null) return;
        stopTimer = setTimeout(() => {
          stopTimer = null;
          context.suspend();
        }, kStopAfterMs);
      },
      // For the tests: the audio's state, the worklet's counts, and the strongest
      // frequency reaching the speakers (between the analyser's bins by a parabola).
      async look() {
        if (!ready) return {state: context ? "starting" : "off"};
        const stats = await new Promise(resolve => {
          node.port.onmessage = event => resolve(event.data.stats);
          node.port.postMessage({stats: true});
        });
        const bins = new Float32Array(analyser ? analyser.frequencyBinCount : 0);
        if (analyser) analyser.getFloatFrequencyData(bins);
        const binHz = context.sampleRate / (2 * bins.length);
        let best = -1;
        for (let k = Math.ceil(20 / binHz); k + 1 < bins.length; ++k) {
          if (best < 0 || bins[k] > bins[best]) best = k;
        }
        let peakHz = 0;
        if (best > 0 && Number.isFinite(bins[best])) {
          const [a, b, c] = [bins[best - 1], bins[best], bins[best + 1]];
          const bend = a - 2 * b + c;
          peakHz = (best + (bend < 0 ? (0.5 * (a - c)) / bend : 0)) * binHz;
        }
        // Behind the PC by what the worklet holds and what the browser's output adds.
        const queued = stats.received - stats.played - stats.dropped;
        const delayMs = (queued / kRateHz + (context.baseLatency || 0) +
                         (context.outputLatency || 0)) * 1000;
        return {state: context.state, stats, peakHz, peakDb: best > 0 ? bins[best] : -Infinity,
                delayMs};
      },
    };
  })();

  // --- Scale: whole multiples of the PC's pixels, 4:3 like its monitor --------------
  function chooseScale(width, height, roomWidth, roomHeight) {
    let best = null;
    for (let sy = 1; sy <= kMaxFactor; ++sy) {
      for (let sx = 1; sx <= kMaxFactor; ++sx) {
        const w = width * sx, h = height * sy;
        if (w > roomWidth || h > roomHeight) continue;
        if (Math.abs(w / h / kMonitorAspect - 1) > kAspectTolerance) continue;
        if (!best || w * h > best.w * best.h) best = {w, h};
      }
    }
    if (best) return best;
    // No pair fits: 4:3 in the room, a whole multiple across where that fills most of it.
    const largest = Math.min(roomWidth, (roomHeight * kMonitorAspect));
    const whole = Math.floor(largest / width) * width;
    const w = whole >= kFillWhole * largest ? whole : Math.max(width, Math.floor(largest));
    return {w, h: Math.round(w / kMonitorAspect)};
  }

  function fit() {
    const ratio = window.devicePixelRatio || 1;
    let size;
    if (fixedScale) {
      const factor = Math.max(1, parseInt(fixedScale, 10) || 1);
      size = {w: canvas.width * factor, h: canvas.height * factor};
    } else {
      const fullscreen = document.fullscreenElement !== null;
      const roomWidth = (window.innerWidth - (fullscreen ? 0 : 48)) * ratio;
      const roomHeight = (window.innerHeight - (fullscreen ? 0 : 140)) * ratio;
      size = chooseScale(canvas.width, canvas.height, roomWidth, roomHeight);
    }
    canvas.style.width = size.w / ratio + "px";
    canvas.style.height = size.h / ratio + "px";
  }
  window.addEventListener("resize", fit);
  document.addEventListener("fullscreenchange", fit);

  // --- Keyboard, mouse and focus ---------------------------------------------------
  function key(event, down) {
    // Every key belongs to the PC while the screen has focus: Tab, Escape, F5, Ctrl-R and
    // the rest do not reach the browser.
    event.preventDefault();
    event.stopPropagation();
    push(kEvent.key, down ? 1 : 0, 0, 0, event.code);
  }
  canvas.addEventListener("keydown", event => key(event, true));
  canvas.addEventListener("keyup", event => key(event, false));
  canvas.addEventListener("blur", () => push(kEvent.blur));

  function mouse(event) {
    const box = canvas.getBoundingClientRect();
    const x = Math.floor(((event.clientX - box.left) / box.width) * kPositionScale);
    const y = Math.floor(((event.clientY - box.top) / box.height) * kPositionScale);
    push(kEvent.mouse, Math.min(Math.max(x, 0), kPositionScale - 1),
         Math.min(Math.max(y, 0), kPositionScale - 1), event.buttons & 7);
  }
  canvas.addEventListener("mousemove", mouse);
  canvas.addEventListener("mousedown", event => {
    canvas.focus();
    event.preventDefault();
    mouse(event);
  });
  canvas.addEventListener("mouseup", mouse);
  canvas.addEventListener("contextmenu", event => event.preventDefault());

  // Closing the tab by a stray Ctrl-W (which a page cannot keep from the browser outside
  // full screen) would end the reader's session: ask first.
  window.addEventListener("beforeunload", event => {
    if (running && params.get("test") === null) event.preventDefault();
  });

  function control(id, action) {
    document.getElementById(id).addEventListener("click", () => {
      action();
      canvas.focus();
    });
  }
  control("break", () => push(kEvent.break));
  control("restart", () => push(kEvent.restart));
  control("slower", () => push(kEvent.slower));
  control("faster", () => push(kEvent.faster));
  control("fullscreen", async () => {
    const pc = document.getElementById("pc");
    if (document.fullscreenElement) {
      await document.exitFullscreen();
      return;
    }
    await pc.requestFullscreen();
    // In full screen the browser lets a page have Ctrl-W, Escape and the rest.
    if (navigator.keyboard && navigator.keyboard.lock) navigator.keyboard.lock().catch(() => {});
  });

  // --- Opening an issue: the files go into the module's memory only -----------------
  // While the machine waits, the module is suspended in vork_run: these calls go to its
  // exports directly (ccall would queue them behind the run, which never ends).
  // A copy of `bytes` in the module's memory, or 0 when the memory cannot take it.
  function copyIn(bytes) {
    const pointer = module._malloc(Math.max(1, bytes.length));
    if (pointer !== 0) module.HEAPU8.set(bytes, pointer);
    return pointer;
  }

  // The most an issue may hold, as the module takes it.
  const issueLimitBytes = () => (module ? module._vork_issue_limit_mib() : 64) * 1048576;

  // A refused issue leaves the running one as it was: only the status line says why.
  function refuse(name, why) {
    statusLine.textContent = name + ": cannot open the issue: " + why;
  }

  function openIssue(files, name) {
    if (!module) return;
    module._vork_issue_begin();
    const encoder = new TextEncoder();
    for (const file of files) {
      const path = copyIn(encoder.encode(file.path + "\0"));
      const pointer = path === 0 ? 0 : copyIn(file.bytes);
      if (pointer !== 0) module._vork_issue_add(path, pointer, file.bytes.length, file.modified);
      if (pointer !== 0) module._free(pointer);
      if (path !== 0) module._free(path);
      if (pointer === 0) {
        // What was taken so far is dropped with the next begin.
        module._vork_issue_begin();
        refuse(name, "the page's memory cannot take " + file.path);
        return;
      }
    }
    const message = module.UTF8ToString(module._vork_issue_open());
    const failed = message !== "" && !message.startsWith("\n");
    const lines = message.split("\n").filter(line => line !== "");
    notes.hidden = lines.length === 0;
    notes.textContent = lines.join("\n");
    if (failed) {
      statusLine.textContent = name + ": " + lines[0];
      return;
    }
    issueName = name;
    statusLine.textContent = "Opened " + name + "; it starts now.";
    push(kEvent.restart);
    canvas.focus();
  }

  document.getElementById("open-folder").addEventListener("change", async event => {
    const picked = Array.from(event.target.files);
    event.target.value = "";
    if (picked.length === 0) return;
    const top = (picked[0].webkitRelativePath || "").split("/")[0] || "the folder";
    // By the sizes first: nothing of a folder too large for the page is read.
    const total = picked.reduce((sum, file) => sum + file.size, 0);
    if (total > issueLimitBytes()) {
      refuse(top, "it holds " + Math.ceil(total / 1048576) + " MiB; a page holds at most " +
             issueLimitBytes() / 1048576 + " MiB");
      return;
    }
    const files = await Promise.all(picked.map(async file => ({
      path: file.webkitRelativePath || file.name,
      bytes: new Uint8Array(await file.arrayBuffer()),
      modified: Math.floor(file.lastModified / 1000),
    })));
    openIssue(files, top);
  });

  document.getElementById("open-zip").addEventListener("change", async event => {
    const file = event.target.files[0];
    event.target.value = "";
    if (!file) return;
    // An archive holds its files and little more: a larger one is not read at all.
    const kArchiveOverheadBytes = 16 * 1048576;
    if (file.size > issueLimitBytes() + kArchiveOverheadBytes) {
      refuse(file.name, "the archive is " + Math.ceil(file.size / 1048576) +
             " MiB; a page holds at most " + issueLimitBytes() / 1048576 + " MiB");
      return;
    }
    try {
      openIssue(await VorkZip.read(await file.arrayBuffer(), issueLimitBytes()), file.name);
    } catch (error) {
      refuse(file.name, error && error.message ? error.message : String(error));
    }
  });

  // --- The tests' hook: the screen as text, the PC's idle count, the figures --------
  window.vorkTest = {
    screen: () => (module ? module.UTF8ToString(module._vork_screen()) : ""),
    inputWaits: () => (module ? module._vork_status() : -1),
    sound: () => sound.look(),
    figures,
    async cpuMips(runMs) {
      const program = new Uint8Array(await (await fetch("cpu-mix.com")).arrayBuffer());
      const pointer = copyIn(program);
      if (pointer === 0) return -1;
      const mips = module._vork_cpu_mips(pointer, program.length, runMs);
      module._free(pointer);
      return mips;
    },
  };

  fit();
  VorkModule({vorkPage: bridge}).then(instance => {
    module = instance;
    sound.tellModule();
    canvas.focus();
    module.ccall("vork_run", null, [], [], {async: true}).catch(error => {
      running = false;
      statusLine.textContent = "The PC stopped: " + error;
    });
  }, error => {
    statusLine.textContent = "The PC could not be loaded: " + error;
  });
})();
