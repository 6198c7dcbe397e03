// Zelvane's charcoal effect in the browser: the library's own calls,
// compiled to WebAssembly (zelvane-wasm.js beside this file).
//
//   import { charcoalBmp, charcoalPixels, ZelvaneError } from './zelvane.js';
//   const out = charcoalBmp(bytes);     // Uint8Array: the bytes bmpcharcoal writes
//   charcoalPixels(imageData);          // in place; alpha is kept
//
// A refused file or picture throws a ZelvaneError: its message is the
// library's reason (as bmpcharcoal prints it), its .status the ZvStatus.
import createZelvane from './zelvane-wasm.js';

const wasm = await createZelvane();

const ZV_OK = 0;
const ZV_OUT_OF_MEMORY = 2;
const ZV_RGBA32 = 4;

export class ZelvaneError extends Error {
  constructor(status) {
    super(wasm.UTF8ToString(wasm._ZvStatusText(status)));
    this.name = 'ZelvaneError';
    this.status = status;
  }
}

export const version = wasm.UTF8ToString(wasm._ZvVersion());

// Memory grows as pictures need it, and every growth replaces the buffer
// under wasm.HEAPU8: take the view afresh after each call that may allocate.
function allocate(size) {
  // Sizes pass as 32-bit numbers, and the memory stops at 2 GiB: a larger
  // one must not wrap around to a small request.
  if (size >= 2 ** 31) throw new ZelvaneError(ZV_OUT_OF_MEMORY);
  // malloc(0) may be null; an empty input still needs an address.
  const address = wasm._malloc(Math.max(size, 1));
  if (address === 0) throw new ZelvaneError(ZV_OUT_OF_MEMORY);
  return address;
}

// A BMP file's bytes to its charcoal's: what bmpcharcoal writes for it.
export function charcoalBmp(bytes) {
  if (!(bytes instanceof Uint8Array)) throw new TypeError('charcoalBmp takes a Uint8Array');
  const buffer = allocate(bytes.length);
  try {
    const written = allocate(4);
    try {
      wasm.HEAPU8.set(bytes, buffer);
      // In place: the output is never longer than the input.
      const status = wasm._ZvCharcoalMemory(buffer, bytes.length, buffer, bytes.length, written, 0);
      if (status !== ZV_OK) throw new ZelvaneError(status);
      const size = wasm.HEAPU32[written >>> 2];
      return wasm.HEAPU8.slice(buffer, buffer + size);
    } finally {
      wasm._free(written);
    }
  } finally {
    wasm._free(buffer);
  }
}

// Decoded pixels in place, as a canvas gives them: an ImageData, or
// anything with its width, height and RGBA data.
export function charcoalPixels(image) {
  const { width, height, data } = image;
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 0 || height < 0 ||
      !data || data.length !== width * height * 4) {
    throw new TypeError('charcoalPixels takes an ImageData (width, height, RGBA data)');
  }
  const buffer = allocate(data.length);
  try {
    wasm.HEAPU8.set(data, buffer);
    const status = wasm._ZvCharcoalPixels(buffer, width, height, width * 4, ZV_RGBA32, 0);
    if (status !== ZV_OK) throw new ZelvaneError(status);
    data.set(wasm.HEAPU8.subarray(buffer, buffer + data.length));
  } finally {
    wasm._free(buffer);
  }
  return image;
}
