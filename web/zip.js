// Reads the files of a .zip in the page (PKWARE's APPNOTE: end of central directory,
// central directory headers, local headers; methods 0 stored and 8 deflated). Nothing
// leaves the page: deflated entries are inflated by the browser's DecompressionStream.
"use strict";

const VorkZip = (() => {
  const kEndSignature = 0x06054b50;
  const kCentralSignature = 0x02014b50;
  const kLocalSignature = 0x04034b50;
  const kEndSize = 22;
  const kMaxComment = 0xffff;

  function fail(message) {
    throw new Error(message);
  }

  function findEnd(view) {
    const last = Math.max(0, view.byteLength - kEndSize - kMaxComment);
    for (let at = view.byteLength - kEndSize; at >= last; --at) {
      if (view.getUint32(at, true) === kEndSignature) return at;
    }
    fail("not a .zip archive (no end of central directory)");
  }

  // DOS date and time words to seconds since 1970 (as local time).
  function unixTime(time, date) {
    const stamp = new Date(1980 + (date >> 9), ((date >> 5) & 15) - 1, date & 31,
                           time >> 11, (time >> 5) & 63, (time & 31) * 2);
    return Math.floor(stamp.getTime() / 1000);
  }

  // Inflates `bytes` into at most `limit` bytes: the stream is given up as soon as it
  // passes them, whatever it would unpack to. Null when it passes them.
  async function inflate(bytes, limit) {
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate-raw"));
    const reader = stream.getReader();
    const chunks = [];
    let total = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      total += value.length;
      if (total > limit) {
        await reader.cancel().catch(() => {});
        return null;
      }
      chunks.push(value);
    }
    const out = new Uint8Array(total);
    let at = 0;
    for (const chunk of chunks) {
      out.set(chunk, at);
      at += chunk.length;
    }
    return out;
  }

  // The files of the archive as {path, bytes, modified}; folders are left out. The
  // sizes the archive states are checked against `limitBytes` before anything is
  // unpacked, and every entry is unpacked to its stated size at most.
  async function read(buffer, limitBytes) {
    const view = new DataView(buffer);
    const end = findEnd(view);
    const count = view.getUint16(end + 10, true);
    const size = view.getUint32(end + 12, true);
    let at = view.getUint32(end + 16, true);
    if (count === 0xffff || at === 0xffffffff) fail("ZIP64 archives are not supported");
    if (at + size > end) fail("the archive's central directory lies outside it");
    const decoder = new TextDecoder();
    // What the entries state they unpack to, all of it, first.
    let stated = 0;
    for (let i = 0, next = at; i < count; ++i) {
      if (next + 46 > end || view.getUint32(next, true) !== kCentralSignature) {
        fail("the archive's central directory is damaged");
      }
      stated += view.getUint32(next + 24, true);
      next += 46 + view.getUint16(next + 28, true) + view.getUint16(next + 30, true) +
              view.getUint16(next + 32, true);
    }
    if (stated > limitBytes) {
      fail("it unpacks to " + Math.ceil(stated / 1048576) + " MiB; a page holds at most " +
           Math.floor(limitBytes / 1048576) + " MiB");
    }
    const files = [];
    for (let i = 0; i < count; ++i) {
      if (at + 46 > end || view.getUint32(at, true) !== kCentralSignature) {
        fail("the archive's central directory is damaged");
      }
      const flags = view.getUint16(at + 8, true);
      const method = view.getUint16(at + 10, true);
      const time = view.getUint16(at + 12, true);
      const date = view.getUint16(at + 14, true);
      const packed = view.getUint32(at + 20, true);
      const unpacked = view.getUint32(at + 24, true);
      const nameLength = view.getUint16(at + 28, true);
      const extraLength = view.getUint16(at + 30, true);
      const commentLength = view.getUint16(at + 32, true);
      const local = view.getUint32(at + 42, true);
      const path = decoder.decode(new Uint8Array(buffer, at + 46, nameLength));
      at += 46 + nameLength + extraLength + commentLength;
      if (path.endsWith("/")) continue;
      if (flags & 1) fail(path + " is encrypted");
      if (local + 30 > buffer.byteLength || view.getUint32(local, true) !== kLocalSignature) {
        fail(path + ": its local header is damaged");
      }
      const start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
      if (start + packed > buffer.byteLength) fail(path + " is cut short");
      const raw = new Uint8Array(buffer, start, packed);
      let bytes;
      if (method === 0) {
        bytes = raw.slice();
      } else if (method === 8) {
        try {
          bytes = await inflate(raw, unpacked);
        } catch (e) {
          fail(path + ": its compressed data is damaged");
        }
        if (bytes === null) fail(path + " unpacks to more than its stated size");
      } else {
        fail(path + " uses compression method " + method + " (only stored and deflated are read)");
      }
      if (bytes.length !== unpacked) fail(path + " does not unpack to its stated size");
      files.push({path, bytes, modified: unixTime(time, date)});
    }
    return files;
  }

  return {read};
})();
