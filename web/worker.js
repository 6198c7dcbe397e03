// The page's work, off its main thread so that it stays responsive while a
// large picture is converted. One message per file:
//   in:  { id, file: File }
//   out: { id, ok: true, blob: Blob, name }     the result, to download
//        { id, ok: false, reason, status }      why it was refused
import { charcoalBlob, charcoalPixels, version, ZelvaneError } from './zelvane.js';
import { decode as decodePng, encode as encodePng } from './vendor/fast-png/lib/index.js';

// A BMP by its name, its type or its first bytes: a file called .bmp that
// is not one must get the library's reason, not the browser's.
function isBmp(file, first) {
  return /\.(bmp|dib)$/i.test(file.name) || file.type === 'image/bmp' ||
         file.type === 'image/x-ms-bmp' || (first[0] === 0x42 && first[1] === 0x4d);
}

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

function hasPngSignature(first) {
  return PNG_SIGNATURE.every((byte, i) => first[i] === byte);
}

// Decoded by the browser: a JPEG, or a file called PNG that is not one.
function isDecodable(file) {
  return /^image\/(png|jpeg)$/.test(file.type) || /\.(png|jpe?g)$/i.test(file.name);
}

function baseName(name) {
  return name.replace(/\.[^.]*$/, '') || name;
}

// What the codec cannot be trusted with, from the header and the chunk
// list: it misreads interlaced pictures of fewer than 8 bits a sample (it
// takes each pixel for a byte), so those go to the browser's decoder,
// which is exact while nothing is transparent.
function pngHeader(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let transparency = false;
  for (let at = 8; at + 8 <= bytes.length;) {
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    if (type === 'tRNS') transparency = true;
    if (type === 'IDAT' || type === 'IEND') break;
    at += 12 + view.getUint32(at);
  }
  return { depth: bytes[24], colourType: bytes[25], interlaced: bytes[28] === 1, transparency };
}

// A decoded PNG's pixels as 8-bit RGBA, with its own alpha beside them at
// its own depth. Samples of fewer than 8 bits are scaled to 8 exactly
// (v * 255 / (2^depth - 1): 1 bit to 0 or 255, 2 bits to multiples of 85);
// 16-bit ones give their high byte, as a browser shows them. A colour that
// tRNS names is transparent, every other opaque.
function pngPixels(png) {
  const { width, height, depth, channels, data, palette, transparency } = png;
  const count = width * height;
  const rgba = new Uint8ClampedArray(count * 4);
  const alpha = depth === 16 ? new Uint16Array(count) : rgba.subarray(0);
  const most = 2 ** depth - 1;
  const to8 = depth === 16 ? (v) => v >>> 8 : depth === 8 ? (v) => v : (v) => (v * 255) / most;
  // Samples of one row packed below 8 bits, as the PNG stores them.
  const rowBytes = Math.ceil((width * depth * channels) / 8);
  const sample = depth >= 8 ? (y, i) => data[y * width * channels + i]
    : (y, i) => (data[y * rowBytes + ((i * depth) >>> 3)] >>> (8 - depth - ((i * depth) & 7))) & most;
  const key = transparency && !palette ? transparency : null;
  const setAlpha = (p, value) => {
    if (depth === 16) alpha[p] = value;
    else rgba[p * 4 + 3] = value;
  };
  for (let y = 0, p = 0; y < height; y++) {
    for (let x = 0; x < width; x++, p++) {
      const s = x * channels;
      const o = p * 4;
      if (palette) {
        const colour = palette[sample(y, x)];
        if (!colour) throw new Error('a pixel names a colour the palette lacks');
        rgba[o] = colour[0]; rgba[o + 1] = colour[1]; rgba[o + 2] = colour[2];
        rgba[o + 3] = colour.length > 3 ? colour[3] : 255;
        continue;
      }
      const gray = channels <= 2;
      const r = sample(y, s);
      const g = gray ? r : sample(y, s + 1);
      const b = gray ? r : sample(y, s + 2);
      rgba[o] = to8(r); rgba[o + 1] = to8(g); rgba[o + 2] = to8(b);
      if (channels === 2 || channels === 4) {
        setAlpha(p, sample(y, s + channels - 1));
      } else {
        const keyed = key && r === key[0] && (gray || (g === key[1] && b === key[2]));
        setAlpha(p, keyed ? 0 : depth === 16 ? 65535 : 255);
      }
    }
  }
  return { rgba, alpha: depth === 16 ? alpha : null };
}

// Decoded and encoded without a canvas, whose premultiplied alpha would
// change the colour of every pixel neither opaque nor clear. The result is
// 8-bit RGBA, or 16-bit RGBA for a 16-bit file, so that its alpha is the
// file's to the last bit; a 16-bit gray v is stored as v * 257, whose high
// byte is v.
function charcoalPng(bytes) {
  const png = decodePng(bytes);
  const { width, height } = png;
  const { rgba, alpha } = pngPixels(png);
  charcoalPixels({ width, height, data: rgba });
  if (!alpha) return encodePng({ width, height, data: rgba, channels: 4, depth: 8 });
  const deep = new Uint16Array(width * height * 4);
  for (let p = 0; p < width * height; p++) {
    const v = rgba[p * 4] * 257;
    deep[p * 4] = v; deep[p * 4 + 1] = v; deep[p * 4 + 2] = v;
    deep[p * 4 + 3] = alpha[p];
  }
  return encodePng({ width, height, data: deep, channels: 4, depth: 16 });
}

// A JPEG (or a PNG the codec cannot be trusted with) through the browser's
// decoder: its pixels as the file stores them, no colour-space conversion.
async function charcoalDecoded(blob) {
  const bitmap = await createImageBitmap(blob, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = /** @type {OffscreenCanvasRenderingContext2D} */ (canvas.getContext('2d'));
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  const image = context.getImageData(0, 0, canvas.width, canvas.height);
  charcoalPixels(image);
  context.putImageData(image, 0, 0);
  return canvas.convertToBlob({ type: 'image/png' });
}

// What V8 throws when it has no memory for an array.
function isOutOfMemory(error) {
  return error instanceof RangeError &&
         /allocation failed|invalid (typed )?array( buffer)? length/i.test(error.message);
}

// The whole file, in pieces: a single read of a large file fails with the
// browser's reason for a file it may not read, whatever the cause.
function readWhole(file) {
  const bytes = new Uint8Array(file.size);
  const reader = new FileReaderSync();
  for (let at = 0; at < file.size; at += 64 << 20) {
    bytes.set(new Uint8Array(reader.readAsArrayBuffer(file.slice(at, at + (64 << 20)))), at);
  }
  return bytes;
}

async function charcoalPicture(file, first) {
  let header = null;
  let bytes = null;
  if (hasPngSignature(first)) {
    bytes = readWhole(file);
    header = pngHeader(bytes);
    if (!(header.interlaced && header.depth < 8)) {
      try {
        // fast-png's bytes are an ArrayBuffer's, which its types leave open.
        const png = /** @type {Uint8Array<ArrayBuffer>} */ (charcoalPng(bytes));
        return new Blob([png], { type: 'image/png' });
      } catch (error) {
        if (error instanceof ZelvaneError || isOutOfMemory(error)) throw error;
        throw new Error(`the PNG could not be decoded (${error.message})`);
      }
    }
    if (header.transparency) {
      throw new Error('interlaced PNGs of fewer than 8 bits with transparency are not supported');
    }
  }
  try {
    return await charcoalDecoded(file);
  } catch (error) {
    if (error instanceof ZelvaneError || isOutOfMemory(error)) throw error;
    throw new Error('the browser cannot decode this picture');
  }
}

async function convert(file) {
  const first = new Uint8Array(await file.slice(0, 8).arrayBuffer());
  const name = baseName(file.name);
  if (isBmp(file, first)) {
    return { blob: await charcoalBlob(file), name: `${name}-charcoal.bmp` };
  }
  if (hasPngSignature(first) || isDecodable(file)) {
    return { blob: await charcoalPicture(file, first), name: `${name}-charcoal.png` };
  }
  throw new Error('not a BMP, PNG or JPEG file');
}

// The reason shown for a refusal.
function reasonOf(error) {
  if (error instanceof ZelvaneError && error.kind === 'memory') return 'the browser ran out of memory for the result';
  if (isOutOfMemory(error)) return 'the browser ran out of memory for this picture';
  // What the browser says when a file cannot be read names permissions
  // whatever the cause; what it means is that the file could not be read.
  if (!(error instanceof ZelvaneError) && error.name === 'NotReadableError') {
    return `the file could not be read (${error.message})`;
  }
  return error.message;
}

// The reason with the file it is blamed on, as the tool names it: the
// library says whether its status concerns the input or the output (which
// only a BMP's call writes); every other refusal is the input's.
function blamed(error, file) {
  const subject = error instanceof ZelvaneError ? error.subject : 'input';
  const reason = reasonOf(error);
  if (subject === 'output') return `${baseName(file.name)}-charcoal.bmp: ${reason}`;
  return subject === 'input' ? `${file.name}: ${reason}` : reason;
}

self.onmessage = async (event) => {
  const { id, file } = event.data;
  try {
    const result = await convert(file);
    self.postMessage({ id, ok: true, ...result });
  } catch (error) {
    self.postMessage({ id, ok: false, reason: blamed(error, file), status: error.status ?? null });
  }
};

// The page waits for this before it offers to take files: a module that
// failed to load (an old browser, a missing .wasm) says so at once.
self.postMessage({ ready: true, version });
