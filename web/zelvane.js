// Zelvane's charcoal effect in the browser: the library's own calls,
// compiled to WebAssembly (zelvane-wasm.js beside this file).
//
//   import { charcoalBmp, charcoalPixels, ZelvaneError } from './zelvane.js';
//   const out = charcoalBmp(bytes);     // Uint8Array: the bytes bmpcharcoal writes
//   charcoalBmp(bytes, bytes);          // the same, written over the input
//   charcoalPixels(imageData);          // in place; alpha is kept
//   charcoalPixels(imageData, out);     // into a Uint8ClampedArray of your own
//   charcoalStream(read, write);        // a BMP of any size, in pieces
//   await charcoalBlob(file);           // a File or Blob to a Blob, in a worker
//
// A refused file or picture throws a ZelvaneError: its message is the
// library's reason (as bmpcharcoal prints it), its .status the ZvStatus,
// its .kind the kind of fault ('damaged', 'unsupported', 'io', 'memory'...).
//
// The same file is the npm package's entry (web/npm/), which is why it
// also runs in Node and from a bundler's output: zelvane.d.ts there says
// what each call takes, and must follow any change here.
import createZelvane from './zelvane-wasm.js';

// What the WebAssembly module is made with. A browser fetches its .wasm
// from beside zelvane-wasm.js, by a URL that bundlers follow too; Node's
// fetch takes no file: URL, so there the bytes are read from disk (beside
// this file, or beside the bundle that holds it) and handed over.
async function moduleSettings() {
  const url = new URL('./zelvane-wasm.wasm', import.meta.url);
  if (url.protocol !== 'file:' || typeof process !== 'object' ||
      typeof process.versions?.node !== 'string') {
    return {};
  }
  // By a name no bundler resolves: a browser's bundle must not try to
  // carry Node's file system, and never reaches this line.
  const name = ['node', 'fs'].join(':');
  const fs = process.getBuiltinModule?.(name) ??
             await import(/* webpackIgnore: true */ /* @vite-ignore */ name);
  return { wasmBinary: await fs.promises.readFile(url) };
}

const wasm = await createZelvane(await moduleSettings());

// Memory grows as pictures need it, and every growth replaces the buffer
// under wasm.HEAPU8: take the view afresh after each call that may allocate.
/** @param {number} size */
function allocate(size) {
  // Sizes pass as 32-bit numbers, and the memory stops at 2 GiB: a larger
  // one must not wrap around to a small request.
  if (size >= 2 ** 31) throw new ZelvaneError(ZV_OUT_OF_MEMORY);
  // malloc(0) may be null; an empty input still needs an address.
  const address = wasm._malloc(Math.max(size, 1));
  if (address === 0) throw new ZelvaneError(ZV_OUT_OF_MEMORY);
  return address;
}

// zelvane.h's numbers, from the module (web/zelvane_wasm.c), by name.
/** @param {string} name */
function named(name) {
  const address = wasm._malloc(name.length + 1);
  if (address === 0) throw new Error('zelvane-wasm.js has no memory to load into');
  try {
    for (let i = 0; i < name.length; i++) wasm.HEAPU8[address + i] = name.charCodeAt(i);
    wasm.HEAPU8[address + name.length] = 0;
    const value = wasm._ZvWasmNamed(address);
    if (value < 0) throw new Error(`zelvane-wasm.js does not name ${name}`);
    return value;
  } finally {
    wasm._free(address);
  }
}

export class ZelvaneError extends Error {
  /**
   * @param {number} status
   * @param {{ cause?: unknown }} [options]
   */
  constructor(status, options) {
    super(wasm.UTF8ToString(wasm._ZvStatusText(status)), options);
    this.name = 'ZelvaneError';
    this.status = status;
    // Which file the status concerns, as the library says: 'input',
    // 'output' or null (the call's own arguments).
    this.subject = [null, 'input', 'output'][wasm._ZvStatusSubject(status)] ?? null;
    // The kind of fault, as the Python package's exceptions sort them:
    // 'damaged', 'unsupported', 'io' (opening, reading or writing),
    // 'memory', 'argument' or 'stopped'.
    this.kind = wasm.UTF8ToString(wasm._ZvWasmStatusKind(status));
  }
}

const ZV_OK = named('ZV_OK');
const ZV_OUT_OF_MEMORY = named('ZV_OUT_OF_MEMORY');
const ZV_RGBA32 = named('ZV_RGBA32');
const ZV_TRUNCATED = named('ZV_TRUNCATED');
const ZV_STREAM_ENDED = named('ZV_STREAM_ENDED');
const ZV_READ_ERROR = named('ZV_READ_ERROR');
const ZV_WRITE_ERROR = named('ZV_WRITE_ERROR');

export const version = wasm.UTF8ToString(wasm._ZvVersion());


// A BMP file's bytes to its charcoal's: what bmpcharcoal writes for it, as a
// new Uint8Array; or, given `out`, a Uint8Array the caller already has,
// written at its start and returned as the part of it the result fills
// (out.subarray(0, length)), which spares the new array (most of the
// call's time on a large picture: fresh memory costs the browser more
// than the copy). An out as long as `bytes`, or `bytes` itself, always
// holds the result; a shorter one that does not is a RangeError, with
// nothing written.
export function charcoalBmp(bytes, out) {
  if (!(bytes instanceof Uint8Array)) throw new TypeError('charcoalBmp takes a Uint8Array');
  if (out !== undefined && !(out instanceof Uint8Array)) {
    throw new TypeError('charcoalBmp writes its result into a Uint8Array');
  }
  const buffer = allocate(bytes.length);
  try {
    const written = allocate(4);
    try {
      wasm.HEAPU8.set(bytes, buffer);
      // In place: the output is never longer than the input.
      const status = wasm._ZvCharcoalMemory(buffer, bytes.length, buffer, bytes.length, written, 0);
      if (status !== ZV_OK) throw new ZelvaneError(status);
      const size = wasm.HEAPU32[written >>> 2];
      if (out === undefined) return wasm.HEAPU8.slice(buffer, buffer + size);
      if (out.length < size) {
        throw new RangeError(`out holds ${out.length} bytes; this picture needs ${size}`);
      }
      out.set(wasm.HEAPU8.subarray(buffer, buffer + size));
      return out.subarray(0, size);
    } finally {
      wasm._free(written);
    }
  } finally {
    wasm._free(buffer);
  }
}

// Decoded pixels, as a canvas gives them: an ImageData, or anything with
// its width, height and RGBA data. In place, returning `image`; or, with
// `out` (a Uint8Array or Uint8ClampedArray of the same length), into that,
// returning it and leaving `image` as it was.
/**
 * @param {{ width: number, height: number, data: Uint8Array | Uint8ClampedArray }} image
 * @param {Uint8Array | Uint8ClampedArray} [out]
 */
export function charcoalPixels(image, out = undefined) {
  const { width, height, data } = image;
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 0 || height < 0 ||
      !data || data.length !== width * height * 4) {
    throw new TypeError('charcoalPixels takes an ImageData (width, height, RGBA data)');
  }
  if (out !== undefined && (!(out instanceof Uint8Array || out instanceof Uint8ClampedArray) ||
                            out.length !== data.length)) {
    throw new TypeError('charcoalPixels writes into a Uint8Array or Uint8ClampedArray of ' +
                        'the picture\'s length (width * height * 4)');
  }
  const buffer = allocate(data.length);
  try {
    wasm.HEAPU8.set(data, buffer);
    const status = wasm._ZvCharcoalPixels(buffer, width, height, width * 4, ZV_RGBA32, 0);
    if (status !== ZV_OK) throw new ZelvaneError(status);
    (out ?? data).set(wasm.HEAPU8.subarray(buffer, buffer + data.length));
  } finally {
    wasm._free(buffer);
  }
  return out ?? image;
}

// The callbacks of the streams under way, by number, for web/zelvane_wasm.c.
wasm.zelvaneStreams = new Map();
let nextStream = 1;

// A BMP of any length, in pieces, in the module's memory of a few hundred
// KiB (what it holds never grows with the file):
//   read(view)   puts the next bytes at the start of the Uint8Array `view`
//                and returns how many (fewer is fine), 0 at the end
//   write(view)  takes the next bytes of the output; `view` is the module's
//                own memory, valid only during the call: copy what you keep
// Both run synchronously, inside the call. What was written before a
// failure stays written. A callback that throws fails the call with a
// ZelvaneError (read or write failed) whose .cause is what it threw.
export function charcoalStream(read, write) {
  if (typeof read !== 'function' || typeof write !== 'function') {
    throw new TypeError('charcoalStream takes a read and a write function');
  }
  const id = nextStream++;
  let cause;
  // Nothing may be thrown through the module's frames: they would never
  // free what they hold.
  wasm.zelvaneStreams.set(id, {
    read(buffer, size) {
      try {
        const got = read(wasm.HEAPU8.subarray(buffer, buffer + size));
        if (!Number.isInteger(got) || got < 0 || got > size) {
          throw new RangeError(`read returned ${got} for at most ${size} bytes`);
        }
        return got;
      } catch (error) {
        cause ??= error;
        return -1;
      }
    },
    write(data, size) {
      try {
        write(wasm.HEAPU8.subarray(data, data + size));
        return 0;
      } catch (error) {
        cause ??= error;
        return 1;
      }
    },
  });
  try {
    const status = wasm._ZvWasmCharcoalStream(id);
    if (status !== ZV_OK) {
      throw new ZelvaneError(status, cause && (status === ZV_READ_ERROR || status === ZV_WRITE_ERROR)
        ? { cause } : undefined);
    }
  } finally {
    wasm.zelvaneStreams.delete(id);
  }
}

// How much of a File is read at once: far fewer reads than the stream's
// pieces, each of which costs a trip to the browser's file reader.
const READ_BYTES = 4 << 20;
// How much output is gathered before it becomes a Blob, which the browser
// may keep on disk: what the page holds stays about this much.
const BLOB_BYTES = 32 << 20;

// The browser has no room for a result: a Blob it could not store, or
// memory for a copy of a piece. Said as such, since it is neither the file
// nor the library.
function outOfRoom(error) {
  return error instanceof RangeError || error?.name === 'NotReadableError' ||
         error?.name === 'QuotaExceededError';
}

// Up to this size a Blob is held whole and goes through the buffer call,
// which, knowing the file's length as the tool does, gives the tool's bytes
// and reasons in every case; a larger one streams, whose header is written
// before the stream has ended (docs/formats.md says what that changes: the
// bfSize of a compressed stream of no stated size).
const WHOLE_BYTES = 16 << 20;

// A BMP File or Blob to its charcoal, as a Blob of the bytes bmpcharcoal
// writes for the same file; a large one read and written in pieces: a file
// of any size the tool takes, in bounded memory. Reads with FileReaderSync,
// which only workers have. Throws a ZelvaneError; ZV_OUT_OF_MEMORY where
// the browser cannot hold the result.
export async function charcoalBlob(blob) {
  if (!(blob instanceof Blob)) throw new TypeError('charcoalBlob takes a File or Blob');
  if (typeof FileReaderSync !== 'function') {
    throw new TypeError('charcoalBlob reads with FileReaderSync, which only workers have');
  }
  if (blob.size <= WHOLE_BYTES) {
    const bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(blob));
    // Over the bytes read, which are this call's own.
    return new Blob([charcoalBmp(bytes, bytes)], { type: 'image/bmp' });
  }
  const reader = new FileReaderSync();
  let offset = 0;
  let piece = new Uint8Array(0);
  let used = 0;
  const done = [];
  let gathered = [];
  let gatheredBytes = 0;
  const gather = () => {
    if (gathered.length > 0) done.push(new Blob(gathered));
    gathered = [];
    gatheredBytes = 0;
  };
  try {
    charcoalStream((view) => {
      if (used === piece.length) {
        if (offset >= blob.size) return 0;
        piece = new Uint8Array(reader.readAsArrayBuffer(blob.slice(offset, offset + READ_BYTES)));
        offset += piece.length;
        used = 0;
      }
      const n = Math.min(view.length, piece.length - used);
      view.set(piece.subarray(used, used + n));
      used += n;
      return n;
    }, (view) => {
      gathered.push(view.slice());
      gatheredBytes += view.length;
      if (gatheredBytes >= BLOB_BYTES) gather();
    });
    gather();
  } catch (error) {
    // A Blob has a length: one whose picture the stream did not get to the
    // end of is a file shorter than its headers say, as the tool says it.
    if (error.status === ZV_STREAM_ENDED) throw new ZelvaneError(ZV_TRUNCATED);
    if (error.status === ZV_WRITE_ERROR && outOfRoom(error.cause)) {
      throw new ZelvaneError(ZV_OUT_OF_MEMORY, { cause: error.cause });
    }
    throw error;
  }
  const result = new Blob(done, { type: 'image/bmp' });
  // The browser stores a Blob after it is made: one it had no room for
  // fails only when read. Its last byte is read now, so that such a result
  // is refused here rather than broken later.
  if (result.size > 0) {
    try {
      await result.slice(result.size - 1).arrayBuffer();
    } catch (error) {
      throw new ZelvaneError(ZV_OUT_OF_MEMORY, { cause: error });
    }
  }
  return result;
}

// The bytes of memory the module holds: it grows as calls need, and never
// shrinks.
export function memoryBytes() {
  return wasm.HEAPU8.length;
}
