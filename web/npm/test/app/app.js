// An application that uses the npm package as its users would, bundled by
// esbuild (web/npm/test/package_test.py): it converts the BMPs that
// pictures/list.json names, and the pixels of an ImageData, and reports
// the SHA-256 of each output, or the reason it was refused.
import { charcoalBmp, charcoalPixels, version, ZelvaneError } from 'zelvane';

async function sha256(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
}

const results = {};
for (const name of await (await fetch('./pictures/list.json')).json()) {
  const bytes = new Uint8Array(await (await fetch(`./pictures/${name}`)).arrayBuffer());
  try {
    results[name] = { sha256: await sha256(charcoalBmp(bytes)) };
  } catch (error) {
    results[name] = error instanceof ZelvaneError ? { reason: error.message } : { error: String(error) };
  }
}

// Odd width, every pixel its own colour and alpha: a flip, a swap of
// channels or a lost alpha shows.
const image = new ImageData(7, 3);
image.data.forEach((_, i) => { image.data[i] = (i * 37 + (i >> 2) * 11) & 255; });
const source = image.data.slice();
charcoalPixels(image);
let wrong = 0;
for (let i = 0; i < source.length; i += 4) {
  const value = 255 - Math.trunc((source[i + 2] * 0.11 + source[i + 1] * 0.59) + source[i] * 0.3);
  const want = [value, value, value, source[i + 3]];
  wrong += want.some((v, k) => image.data[i + k] !== v);
}

const out = document.getElementById('results');
out.textContent = JSON.stringify({ version, results, pixels: { size: `${image.width} x ${image.height}`, wrong } });
out.dataset.done = 'true';
