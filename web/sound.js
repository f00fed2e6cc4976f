// The PC's sound in the page: an AudioWorklet processor that plays the mixer's 48 kHz
// stereo as the module posts it (page.js, from vpc/web/sound.h). It keeps the frames in
// a ring of its own: a page that lags never makes it grow, it drops the oldest to keep
// the delay bounded, and when it runs dry it plays silence until it has a little again.
"use strict";

// The same figure as kSoundMaxQueuedFrames of vpc/web/sound.h: 80 ms at most queued.
const kMaxQueuedFrames = 3840;
// After it ran dry it waits for this much (30 ms) before it plays again, so that a frame
// or two arriving late is one gap, not a crackle.
const kStartFrames = 1440;

class VorkSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(kMaxQueuedFrames * 2);
    this.read = 0;
    this.queued = 0;
    this.playing = false;
    // What the page's tests read: frames taken, played and dropped, the times it ran
    // dry, and the loudest sample it played.
    this.stats = {received: 0, played: 0, dropped: 0, starved: 0, peak: 0};
    this.port.onmessage = event => {
      const message = event.data;
      if (message.frames) this.take(message.frames);
      if (message.stats) this.port.postMessage({stats: this.stats});
    };
  }

  take(samples) {
    let frames = samples.length >> 1;
    let from = 0;
    this.stats.received += frames;
    if (frames > kMaxQueuedFrames) {
      from = (frames - kMaxQueuedFrames) * 2;
      this.stats.dropped += frames - kMaxQueuedFrames;
      frames = kMaxQueuedFrames;
    }
    const over = this.queued + frames - kMaxQueuedFrames;
    if (over > 0) {
      // The oldest go: what is heard stays within the bound behind what the PC plays.
      this.read = (this.read + over) % kMaxQueuedFrames;
      this.queued -= over;
      this.stats.dropped += over;
    }
    let write = (this.read + this.queued) % kMaxQueuedFrames;
    for (let i = 0; i < frames; ++i) {
      this.ring[write * 2] = samples[from + i * 2];
      this.ring[write * 2 + 1] = samples[from + i * 2 + 1];
      write = write + 1 === kMaxQueuedFrames ? 0 : write + 1;
    }
    this.queued += frames;
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    if (!this.playing && this.queued >= kStartFrames) this.playing = true;
    for (let i = 0; i < left.length; ++i) {
      if (!this.playing || this.queued === 0) {
        if (this.playing) {
          this.playing = false;
          this.stats.starved++;
        }
        left[i] = right[i] = 0;
        continue;
      }
      const l = this.ring[this.read * 2];
      left[i] = l;
      right[i] = this.ring[this.read * 2 + 1];
      this.read = this.read + 1 === kMaxQueuedFrames ? 0 : this.read + 1;
      this.queued--;
      this.stats.played++;
      if (Math.abs(l) > this.stats.peak) this.stats.peak = Math.abs(l);
    }
    return true;
  }
}

registerProcessor("vork-sound", VorkSound);
