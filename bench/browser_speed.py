#!/usr/bin/python3
"""The WebAssembly calls in headless Chromium against the native library's
single-thread calls, on the same 1920 x 1080 picture in the same run.

  bench/browser_speed.py --page BUILD-WASM/web --native BUILD/bench [--runs N] [--rounds N]

BUILD/bench is a native build's bench folder (ZELVANE_BUILD_BENCH=ON), with
zelvane_make_bmp and zelvane_call_speed. Prints the best time of each call
in milliseconds, over rounds that alternate native and browser runs, and the browser's as a multiple of the native one: the
buffer call (ZvCharcoalMemory on a 24-bit BMP) and the pixel call
(ZvCharcoalPixels, ZV_RGBA32; and on the BMP's own pixels as ZV_BGR24, the
kernel alone), each as the WebAssembly export and, for the first two, through
web/zelvane.js, which adds the copies in and out of its memory (charcoalBmp
both into a new array and into one the caller has); and those copies alone.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'web', 'test'))
import browser  # noqa: E402

WIDTH, HEIGHT = 1920, 1080

PAGE_BENCH = '''
const [runs, width, height, done] = arguments;
(async () => {
  const createZelvane = (await import('./zelvane-wasm.js')).default;
  const { charcoalBmp, charcoalPixels } = await import('./zelvane.js');
  const wasm = await createZelvane();
  const bmp = new Uint8Array(await (await fetch('bench.bmp')).arrayBuffer());
  const rgba = new Uint8ClampedArray(await (await fetch('bench.rgba')).arrayBuffer());
  const best = (prepare, call) => {
    let least = Infinity;
    for (let i = 0; i < runs; i++) {
      prepare();
      const start = performance.now();
      if (call() !== 0) throw new Error('the call failed');
      least = Math.min(least, performance.now() - start);
    }
    return least;
  };
  const offset = new DataView(bmp.buffer).getUint32(10, true);
  const stride = Math.ceil(width * 3 / 4) * 4;
  const buffer = wasm._malloc(Math.max(rgba.length, bmp.length));
  const written = wasm._malloc(4);
  const times = {
    memory: best(() => wasm.HEAPU8.set(bmp, buffer),
                 () => wasm._ZvCharcoalMemory(buffer, bmp.length, buffer, bmp.length, written, 0)),
    pixels24: best(() => wasm.HEAPU8.set(bmp, buffer),
                   () => wasm._ZvCharcoalPixels(buffer + offset, width, height, stride, 1, 0)),
    pixels: best(() => wasm.HEAPU8.set(rgba, buffer),
                 () => wasm._ZvCharcoalPixels(buffer, width, height, width * 4, 4, 0)),
  };
  let copy;
  times.memoryModule = best(() => {}, () => (charcoalBmp(bmp), 0));
  const out = new Uint8Array(bmp.length);
  times.memoryInto = best(() => {}, () => (charcoalBmp(bmp, out), 0));
  // What charcoalBmp adds to the export, apart: its copy in and its copy
  // out, each timed ten at a time, which the timer's steps would hide.
  const tenTimes = (copy) => () => { for (let i = 0; i < 10; i++) copy(); return 0; };
  times.copyIn = best(() => {}, tenTimes(() => wasm.HEAPU8.set(bmp, buffer))) / 10;
  times.copyOut = best(() => {}, tenTimes(() => out.set(wasm.HEAPU8.subarray(buffer, buffer + bmp.length)))) / 10;
  times.pixelsModule = best(() => { copy = new ImageData(new Uint8ClampedArray(rgba), width); },
                            () => (charcoalPixels(copy), 0));
  done(times);
})().catch(e => done({ error: String(e) }));
'''


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--page', required=True)
    parser.add_argument('--native', required=True)
    parser.add_argument('--runs', type=int, default=20, help='calls timed in each round (default 20)')
    parser.add_argument('--rounds', type=int, default=3, help='native and browser rounds, alternating (default 3)')
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix='zelvane-bench-') as site:
        for name in os.listdir(args.page):
            if os.path.isfile(os.path.join(args.page, name)):
                shutil.copy(os.path.join(args.page, name), site)
        # What the page's worker imports, so that the page loads as it does anywhere.
        shutil.copytree(os.path.join(args.page, 'vendor'), os.path.join(site, 'vendor'))
        bmp, rgba = os.path.join(site, 'bench.bmp'), os.path.join(site, 'bench.rgba')
        subprocess.run([os.path.join(args.native, 'zelvane_make_bmp'), str(WIDTH), str(HEIGHT),
                        'random', bmp], check=True)
        with open(bmp, 'rb') as f:
            data = f.read()
        offset, = struct.unpack_from('<I', data, 10)
        stride = (WIDTH * 3 + 3) // 4 * 4
        pixels = bytearray()
        for y in range(HEIGHT):
            row = data[offset + y * stride:offset + y * stride + WIDTH * 3]
            for x in range(0, WIDTH * 3, 3):
                pixels += bytes((row[x + 2], row[x + 1], row[x], 255))
        with open(rgba, 'wb') as f:
            f.write(pixels)
        # On a machine shared with other work a whole browser session runs
        # fast or slow: rounds alternate the two sides, and each figure is
        # the best of all rounds.
        native, page = {}, {}
        for _ in range(args.rounds):
            run = subprocess.run([os.path.join(args.native, 'zelvane_call_speed'), bmp, rgba,
                                  str(WIDTH), str(HEIGHT), str(args.runs)],
                                 check=True, capture_output=True, text=True).stdout
            for key, value in (line.split() for line in run.splitlines()):
                native[key] = min(float(value), native.get(key, float('inf')))
            with browser.serve(site) as url, browser.chromium(site) as driver:
                driver.get(url + 'index.html')
                times = driver.execute_async_script(PAGE_BENCH, args.runs, WIDTH, HEIGHT)
            if 'error' in times:
                page = times
                break
            for key, value in times.items():
                page[key] = min(value, page.get(key, float('inf')))
    if 'error' in page:
        print('the page failed:', page['error'])
        return 1
    print(f'{WIDTH} x {HEIGHT}, best of {args.rounds} rounds of {args.runs} calls, milliseconds')
    print(f'{"call":<37} {"native":>8} {"browser":>8} {"x native":>9}')
    for label, key, native_key in (
            ('ZvCharcoalMemory, the export', 'memory', 'memory'),
            ('charcoalBmp (copies included)', 'memoryModule', 'memory'),
            ('charcoalBmp into an out (copies incl.)', 'memoryInto', 'memory'),
            ('ZvCharcoalPixels BGR24, the export', 'pixels24', 'pixels24'),
            ('ZvCharcoalPixels RGBA32, the export', 'pixels', 'pixels'),
            ('charcoalPixels (copies included)', 'pixelsModule', 'pixels')):
        print(f'{label:<37} {native[native_key]:8.2f} {page[key]:8.2f} {page[key] / native[native_key]:9.2f}')
    print(f'the BMP copied into the module\'s memory {page["copyIn"]:.2f}, out of it {page["copyOut"]:.2f}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
