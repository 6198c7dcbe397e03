// The npm package in Node, imported by its name from a folder it was
// installed into from its tarball (package_test.py), held to a native
// bmpcharcoal (ZELVANE_TOOL) on the repository's files (ZELVANE_SOURCE).
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';
import * as zelvane from 'zelvane';
import { charcoalBmp, charcoalPixels, charcoalStream, version, ZelvaneError } from 'zelvane';

const tool = process.env.ZELVANE_TOOL;
const top = process.env.ZELVANE_SOURCE;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'zelvane-node-test-'));
after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// What the tool makes of `file`: { bytes } or { reason }, as it prints it.
function toolResult(file) {
  const output = path.join(scratch, 'tool.bmp');
  fs.rmSync(output, { force: true });
  const run = spawnSync(tool, [file, output], { encoding: 'utf8' });
  if (run.status === 0) return { bytes: fs.readFileSync(output) };
  const prefix = `bmpcharcoal: ${file}: `;
  const line = run.stderr.trim();
  assert.ok(line.startsWith(prefix), `unexpected message from the tool: ${line}`);
  return { reason: line.slice(prefix.length) };
}

function packageResult(file) {
  try {
    return { bytes: Buffer.from(charcoalBmp(fs.readFileSync(file))) };
  } catch (error) {
    if (!(error instanceof ZelvaneError)) throw error;
    assert.ok(error.status >= 200 && error.status <= 399, `${file}: status ${error.status}`);
    return { reason: error.message };
  }
}

const bmps = (folder) => fs.readdirSync(path.join(top, folder)).filter((f) => f.endsWith('.bmp'))
  .sort().map((f) => path.join(top, folder, f));

test('the sample, read and written with fs, comes out as the tool writes it', () => {
  const sample = path.join(top, 'samples', 'chelsea.bmp');
  const output = path.join(scratch, 'chelsea-charcoal.bmp');
  fs.writeFileSync(output, charcoalBmp(fs.readFileSync(sample)));
  const expected = toolResult(sample);
  assert.ok(expected.bytes, `the tool refused the sample: ${expected.reason}`);
  assert.ok(fs.readFileSync(output).equals(expected.bytes), 'the sample differs from the tool\'s output');
});

// Every layout of the corpus, and every file the library refuses: the
// tool's bytes, or its reason word for word.
for (const [folder, kind] of [['fuzz/corpus', 'bytes'], ['tests/bad', 'reason']]) {
  test(`${folder}: each file as the tool takes it`, () => {
    const files = bmps(folder);
    const seen = { bytes: 0, reason: 0 };
    for (const file of files) {
      const expected = toolResult(file);
      seen[Object.keys(expected)[0]] += 1;
      assert.deepEqual(packageResult(file), expected, path.basename(file));
    }
    // Not a pass by default: the folder is what its name says.
    assert.ok(seen[kind] >= files.length / 2 && files.length >= 20, JSON.stringify(seen));
  });
}

// A 1x1 24-bit BMP with the compression given (11, CMYK, is a real one not taken).
function compressed(compression) {
  const bytes = new Uint8Array(58);
  const view = new DataView(bytes.buffer);
  bytes.set([0x42, 0x4d]);
  view.setUint32(2, bytes.length, true);
  view.setUint32(10, 54, true);
  view.setUint32(14, 40, true);
  view.setInt32(18, 1, true);
  view.setInt32(22, 1, true);
  view.setUint16(26, 1, true);
  view.setUint16(28, 24, true);
  view.setUint32(30, compression, true);
  return bytes;
}

test('a refused file: the status, its text, what it concerns and its kind', () => {
  for (const [bytes, status, message, kind] of [
    [new TextEncoder().encode('A text file, long enough for the headers of a BMP.\n'.repeat(3)), 200, 'not a BMP file (no "BM" signature)', 'damaged'],
    [new Uint8Array([0x42, 0x4d, 0x46, 0, 0, 0]), 216, 'file is shorter than its headers say', 'damaged'],
    [compressed(11), 300, 'compression method is not supported', 'unsupported'],
  ]) {
    assert.throws(() => charcoalBmp(bytes), (error) => {
      assert.ok(error instanceof ZelvaneError && error instanceof Error);
      assert.deepEqual([error.name, error.status, error.message, error.subject, error.kind],
                       ['ZelvaneError', status, message, 'input', kind]);
      return true;
    });
  }
  // A stream's callback that throws: reading or writing failed.
  for (const [read, write, status] of [
    [() => { throw new Error('gone'); }, () => {}, 400],
    [(view) => { view.set(compressed(0)); return 58; }, () => { throw new Error('full'); }, 401],
  ]) {
    let done = false;
    const once = (view) => (done ? 0 : (done = true, read(view)));
    assert.throws(() => charcoalStream(once, write), (error) => {
      assert.deepEqual([error.status, error.kind, error.cause?.message],
                       [status, 'io', status === 400 ? 'gone' : 'full']);
      return true;
    });
  }
  assert.throws(() => charcoalBmp('BM'), TypeError);
});

test('a stream read with fs in pieces gives the tool\'s bytes; one cut short, its status', () => {
  const sample = path.join(top, 'samples', 'chelsea.bmp');
  const expected = toolResult(sample).bytes;
  const fd = fs.openSync(sample, 'r');
  const pieces = [];
  try {
    // Reads of an odd size, which cut pixels and rows.
    charcoalStream((view) => fs.readSync(fd, view, 0, Math.min(view.length, 4099), null),
                   (view) => pieces.push(Buffer.from(view)));
  } finally {
    fs.closeSync(fd);
  }
  assert.ok(Buffer.concat(pieces).equals(expected));

  const whole = fs.readFileSync(sample);
  let at = 0;
  const cut = whole.length - 100;
  assert.throws(() => charcoalStream((view) => {
    const n = Math.min(view.length, cut - at);
    view.set(whole.subarray(at, at + n));
    at += n;
    return n;
  }, () => {}), (error) => error instanceof ZelvaneError && error.status === 217);
});

// The formula on each pixel, in binary64 with the library's grouping.
const charcoal = (r, g, b) => 255 - Math.trunc((b * 0.11 + g * 0.59) + r * 0.3);

// 5 x 3, every pixel its own colour and alpha, so that a flip, a transpose
// or a swap of channels shows; (38, 0, 2) is 244, which a rounding of the
// products gives as 239, and alpha runs from 0 to 255.
function picture(Type) {
  const data = new Type(5 * 3 * 4);
  for (let i = 0; i < data.length; i++) data[i] = (i * 67 + (i >> 2) * 29 + 13) & 255;
  data.set([38, 0, 2, 0], 0);
  data.set([255, 255, 255, 255], 4 * 14);
  return { width: 5, height: 3, data };
}

function assertCharcoal(out, source) {
  assert.equal(out.length, source.length);
  for (let i = 0; i < source.length; i += 4) {
    const v = charcoal(source[i], source[i + 1], source[i + 2]);
    assert.deepEqual([...out.subarray(i, i + 4)], [v, v, v, source[i + 3]], `pixel ${i / 4}`);
  }
}

test('pixels of an odd-width RGBA picture, in place and into a buffer, exact against the formula', () => {
  for (const Type of [Uint8ClampedArray, Uint8Array]) {
    const image = picture(Type);
    const source = image.data.slice();
    assert.equal(charcoal(38, 0, 2), 244);
    assert.equal(charcoalPixels(image), image);
    assertCharcoal(image.data, source);

    const original = picture(Type);
    const into = new Uint8ClampedArray(original.data.length);
    assert.equal(charcoalPixels(original, into), into);
    assertCharcoal(into, source);
    assert.deepEqual(original.data, source, 'the picture given with a buffer changed');
  }
  const image = picture(Uint8Array);
  for (const wrong of [[{ ...image, width: 4 }], [image, new Uint8Array(59)], [image, new Array(60)]]) {
    assert.throws(() => charcoalPixels(...wrong), TypeError);
  }
});

test('in a Node without process.getBuiltinModule (before 20.16) the module loads too', () => {
  const sample = path.join(top, 'samples', 'chelsea.bmp');
  const script = `delete process.getBuiltinModule;
    const { charcoalBmp } = await import('zelvane');
    process.stdout.write(charcoalBmp(fs.readFileSync(${JSON.stringify(sample)})));`;
  const run = spawnSync(process.execPath, ['--input-type=module', '-e', `import fs from 'node:fs'; ${script}`],
                        { cwd: path.dirname(path.dirname(new URL(import.meta.url).pathname)), maxBuffer: 1 << 26 });
  assert.equal(run.status, 0, String(run.stderr));
  assert.ok(run.stdout.equals(toolResult(sample).bytes));
});

test('the package: its version, and the calls its declarations name', () => {
  const require = createRequire(import.meta.url);
  const manifest = JSON.parse(fs.readFileSync(require.resolve('zelvane/package.json'), 'utf8'));
  assert.equal(version, manifest.version);
  const declarations = fs.readFileSync(path.join(path.dirname(require.resolve('zelvane/package.json')),
                                                 manifest.types), 'utf8');
  const declared = [...declarations.matchAll(/^export (?:const|class|function) (\w+)/gm)].map((m) => m[1]);
  assert.deepEqual([...new Set(declared)].sort(), Object.keys(zelvane).sort());
});
