// The page's work, off its main thread so that it stays responsive while a
// large picture is converted. One message per file:
//   in:  { id, name, type, bytes: ArrayBuffer }
//   out: { id, ok: true, bytes: ArrayBuffer, type, name }  the result, to download
//        { id, ok: false, reason, status }                 why it was refused
import { charcoalBmp, charcoalPixels, version, ZelvaneError } from './zelvane.js';

// A BMP by its name, its type or its first bytes: a file called .bmp that
// is not one must get the library's reason, not the browser's.
function isBmp(name, type, bytes) {
  return /\.(bmp|dib)$/i.test(name) || type === 'image/bmp' || type === 'image/x-ms-bmp' ||
         (bytes.length >= 2 && bytes[0] === 0x42 && bytes[1] === 0x4d);
}

function isDecodable(name, type) {
  return /^image\/(png|jpeg)$/.test(type) || /\.(png|jpe?g)$/i.test(name);
}

function baseName(name) {
  return name.replace(/\.[^.]*$/, '') || name;
}

async function charcoalPicture(bytes, type) {
  // Pixels as the file stores them: no colour-space conversion, and alpha
  // kept apart from the colours.
  const bitmap = await createImageBitmap(new Blob([bytes], { type }),
    { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d');
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  const image = context.getImageData(0, 0, canvas.width, canvas.height);
  charcoalPixels(image);
  context.putImageData(image, 0, 0);
  return canvas.convertToBlob({ type: 'image/png' });
}

async function convert({ name, type, bytes }) {
  const input = new Uint8Array(bytes);
  if (isBmp(name, type, input)) {
    const output = charcoalBmp(input);
    return { bytes: output.buffer, type: 'image/bmp', name: `${baseName(name)}-charcoal.bmp` };
  }
  if (isDecodable(name, type)) {
    let blob;
    try {
      blob = await charcoalPicture(input, type || 'image/png');
    } catch (error) {
      if (error instanceof ZelvaneError) throw error;
      throw new Error('the browser cannot decode this picture');
    }
    return { bytes: await blob.arrayBuffer(), type: 'image/png', name: `${baseName(name)}-charcoal.png` };
  }
  throw new Error('not a BMP, PNG or JPEG file');
}

self.onmessage = async (event) => {
  const { id } = event.data;
  try {
    const result = await convert(event.data);
    self.postMessage({ id, ok: true, ...result }, [result.bytes]);
  } catch (error) {
    self.postMessage({ id, ok: false, reason: error.message, status: error.status ?? null });
  }
};

// The page waits for this before it offers to take files: a module that
// failed to load (an old browser, a missing .wasm) says so at once.
self.postMessage({ ready: true, version });
