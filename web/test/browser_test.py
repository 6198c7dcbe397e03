#!/usr/bin/python3
"""The page in headless Chromium, against the native tool.

  browser_test.py --page BUILD/web --tool PATH/TO/bmpcharcoal [--artifacts DIR]

Feeds every BMP layout (fuzz/corpus) and every refused file (tests/bad)
through the page's file input and holds each result to what bmpcharcoal
does with the same file: the same bytes, or the same reason. Then a PNG
and a JPEG, whose results must be the formula's on every pixel; every one
of the 2^24 colours through the pixel and buffer calls in the page; and
one real download. Saves
screenshots of the page after a conversion into the artifacts folder.
"""
import argparse
import base64
import glob
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print('FAIL:', message)


def charcoal(red, green, blue):
    # Python floats are binary64, each operation rounded: the library's sum.
    return 255 - int((blue * 0.11 + green * 0.59) + red * 0.3)


def tool_result(tool, path, scratch):
    """What bmpcharcoal makes of `path`: ('bytes', output) or ('reason', text)."""
    output = os.path.join(scratch, 'out.bmp')
    if os.path.exists(output):
        os.remove(output)
    run = subprocess.run([tool, path, output], capture_output=True, text=True)
    if run.returncode == 0:
        with open(output, 'rb') as f:
            return 'bytes', f.read()
    prefix = f'bmpcharcoal: {path}: '
    line = run.stderr.strip()
    assert line.startswith(prefix), f'unexpected message from the tool: {line!r}'
    return 'reason', line[len(prefix):]


def png(width, height, rgba):
    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b''.join(b'\0' + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def png_pixels(data):
    """(width, height, RGBA bytes) of an 8-bit RGB or RGBA, non-interlaced PNG."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    pos, idat = 8, b''
    while pos < len(data):
        (length,), kind = struct.unpack('>I', data[pos:pos + 4]), data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert depth == 8 and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    channels = 4 if colour == 6 else 3
    raw, stride = zlib.decompress(idat), width * channels
    out, previous = bytearray(), bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        previous = line
        if channels == 4:
            out += line
        else:
            for x in range(width):
                out += line[x * 3:x * 3 + 3] + b'\xff'
    return width, height, bytes(out)


def convert(driver, paths):
    """Feeds `paths` through the file input as one batch; returns each
    result as (name, 'bytes', data, download name) or (name, 'reason', text)."""
    before = len(driver.find_elements(By.CSS_SELECTOR, '#results > li'))
    driver.find_element(By.ID, 'files').send_keys('\n'.join(paths))
    WebDriverWait(driver, 300).until(lambda d: len(d.find_elements(
        By.CSS_SELECTOR, '#results > li.converted, #results > li.refused')) == before + len(paths))
    results = []
    for item in driver.find_elements(By.CSS_SELECTOR, '#results > li')[before:]:
        name = item.find_element(By.CLASS_NAME, 'name').text
        if 'converted' in item.get_attribute('class'):
            link = item.find_element(By.CLASS_NAME, 'download')
            results.append((name, 'bytes', browser.blob_bytes(driver, link.get_attribute('href')),
                            link.get_attribute('download')))
        else:
            check(not item.find_element(By.CLASS_NAME, 'download').is_displayed(),
                  f'{name}: a refused file offers a download')
            results.append((name, 'reason', item.find_element(By.CLASS_NAME, 'reason').text))
    return results


def check_bmps(driver, tool, scratch):
    paths = sorted(glob.glob(os.path.join(TOP, 'fuzz', 'corpus', '*.bmp')) +
                   glob.glob(os.path.join(TOP, 'tests', 'bad', '*.bmp')))
    names = [os.path.basename(p) for p in paths]
    assert len(set(names)) == len(names), 'the test names its files by their base names'
    results = convert(driver, paths)
    check([r[0] for r in results] == names, 'the page lists the files in the order chosen')
    counts = {'bytes': 0, 'reason': 0}
    agree = 0
    for path, result in zip(paths, results):
        name = os.path.basename(path)
        expected = tool_result(tool, path, scratch)
        counts[expected[0]] += 1
        agree += result[1:3] == expected
        check(result[1:3] == expected, f'{name}: page gave {result[1]} {result[2][:80]!r}, '
                                       f'the tool {expected[0]} {expected[1][:80]!r}')
        if expected[0] == 'bytes':
            check(result[3] == name[:-4] + '-charcoal.bmp', f'{name}: saved as {result[3]}')
    print(f'BMP files: {agree} of {len(paths)} as the tool makes them ({counts["bytes"]} written '
          f'by it, compared byte for byte; {counts["reason"]} refused, compared by reason)')
    return paths, results


def check_png(driver, scratch):
    # Every level of each channel against the others, in 4096 pixels, and an
    # alpha that must come back as it was.
    width, height = 64, 64
    rgba = bytearray()
    for y in range(height):
        for x in range(width):
            rgba += bytes(((x * 4 + y) % 256, (y * 4 + x * 3) % 256, (x * y) % 256, 255))
    path = os.path.join(scratch, 'pattern.png')
    with open(path, 'wb') as f:
        f.write(png(width, height, bytes(rgba)))
    [(name, kind, data, saved)] = convert(driver, [path])
    check(kind == 'bytes' and saved == 'pattern-charcoal.png', f'the PNG: {kind} {saved}')
    w, h, out = png_pixels(data)
    check((w, h) == (width, height), f'the PNG came back {w} x {h}')
    wrong = 0
    for i in range(0, len(rgba), 4):
        value = charcoal(rgba[i], rgba[i + 1], rgba[i + 2])
        wrong += out[i:i + 4] != bytes((value, value, value, rgba[i + 3]))
    check(wrong == 0, f'the PNG: {wrong} of {width * height} pixels differ from the formula')
    print(f'PNG: {width * height} pixels checked against the formula, {wrong} differ')


def check_jpeg(driver, scratch):
    # A JPEG the browser writes, and its pixels as the browser decodes them
    # (the same decoder the page's worker uses): the result must be the
    # formula's of those.
    made = driver.execute_async_script('''
        const done = arguments[0];
        (async () => {
          const canvas = new OffscreenCanvas(48, 32);
          const context = canvas.getContext('2d');
          const gradient = context.createLinearGradient(0, 0, 48, 32);
          gradient.addColorStop(0, '#d02010'); gradient.addColorStop(0.5, '#10c040');
          gradient.addColorStop(1, '#2030e0');
          context.fillStyle = gradient;
          context.fillRect(0, 0, 48, 32);
          const jpeg = await canvas.convertToBlob({ type: 'image/jpeg', quality: 0.9 });
          const bitmap = await createImageBitmap(jpeg, { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
          const decoded = new OffscreenCanvas(bitmap.width, bitmap.height).getContext('2d');
          decoded.drawImage(bitmap, 0, 0);
          const pixels = decoded.getImageData(0, 0, bitmap.width, bitmap.height).data;
          const text = bytes => { let t = ''; for (const b of bytes) t += String.fromCharCode(b); return btoa(t); };
          done({ jpeg: text(new Uint8Array(await jpeg.arrayBuffer())), pixels: text(pixels) });
        })().catch(e => done({ error: String(e) }));''')
    check('error' not in made, f'the page could not make a JPEG: {made.get("error")}')
    if 'error' in made:
        return
    path = os.path.join(scratch, 'photo.jpg')
    with open(path, 'wb') as f:
        f.write(base64.b64decode(made['jpeg']))
    source = base64.b64decode(made['pixels'])
    [(name, kind, data, saved)] = convert(driver, [path])
    check(kind == 'bytes' and saved == 'photo-charcoal.png', f'the JPEG: {kind} {saved}')
    w, h, out = png_pixels(data)
    wrong = sum(out[i:i + 4] != bytes([charcoal(*source[i:i + 3])] * 3 + [source[i + 3]])
                for i in range(0, len(source), 4))
    check((w, h) == (48, 32) and wrong == 0, f'the JPEG: {w} x {h}, {wrong} pixels differ from the formula')
    print(f'JPEG: {w * h} pixels as the browser decodes them checked against the formula, {wrong} differ')


def check_every_colour(driver):
    # In the page itself, through the module's pixel call: 4096 x 4096 is
    # every colour once; the alpha of each pixel must stay.
    result = driver.execute_async_script('''
        const done = arguments[0];
        import('./zelvane.js').then(({ charcoalPixels, charcoalBmp, ZelvaneError }) => {
          const image = new ImageData(4096, 4096);
          const d = image.data;
          for (let c = 0; c < 1 << 24; c++) {
            d[4 * c] = c >> 16; d[4 * c + 1] = (c >> 8) & 255; d[4 * c + 2] = c & 255;
            d[4 * c + 3] = (c * 7) & 255;
          }
          charcoalPixels(image);
          let wrong = 0, first = null;
          for (let c = 0; c < 1 << 24; c++) {
            const r = c >> 16, g = (c >> 8) & 255, b = c & 255;
            const v = 255 - Math.trunc((b * 0.11 + g * 0.59) + r * 0.3);
            if (d[4 * c] !== v || d[4 * c + 1] !== v || d[4 * c + 2] !== v ||
                d[4 * c + 3] !== ((c * 7) & 255)) {
              if (wrong++ === 0) first = [r, g, b, d[4 * c], v];
            }
          }
          // And through the buffer call: a 24-bit BMP of every colour, top-down
          // 4096 x 4096, whose rows need no padding.
          const bmp = new Uint8Array(54 + 3 * (1 << 24));
          const header = new DataView(bmp.buffer);
          bmp[0] = 0x42; bmp[1] = 0x4d;
          header.setUint32(2, bmp.length, true); header.setUint32(10, 54, true);
          header.setUint32(14, 40, true); header.setInt32(18, 4096, true); header.setInt32(22, -4096, true);
          header.setUint16(26, 1, true); header.setUint16(28, 24, true);
          header.setUint32(34, 3 * (1 << 24), true);
          for (let c = 0; c < 1 << 24; c++) {
            bmp[54 + 3 * c] = c & 255; bmp[55 + 3 * c] = (c >> 8) & 255; bmp[56 + 3 * c] = c >> 16;
          }
          const out = charcoalBmp(bmp);
          let wrongBmp = out.length === bmp.length ? 0 : -1, firstBmp = null;
          for (let i = 0; i < 54 && wrongBmp === 0; i++) if (out[i] !== bmp[i]) wrongBmp = -1;
          for (let c = 0; c < 1 << 24 && wrongBmp >= 0; c++) {
            const b = c & 255, g = (c >> 8) & 255, r = c >> 16;
            const v = 255 - Math.trunc((b * 0.11 + g * 0.59) + r * 0.3);
            const p = 54 + 3 * c;
            if (out[p] !== v || out[p + 1] !== v || out[p + 2] !== v) {
              if (wrongBmp++ === 0) firstBmp = [r, g, b, out[p], v];
            }
          }
          // A picture whose size in bytes wraps around in 32 bits, to a request
          // malloc could meet: out of memory, and the module works after it.
          let outOfMemory = null;
          try {
            charcoalPixels({ width: 32768, height: 32769, data: { length: 32768 * 32769 * 4 } });
          } catch (e) {
            outOfMemory = { isZelvane: e instanceof ZelvaneError, status: e.status, message: e.message };
          }
          const after = new ImageData(1, 1);
          after.data.set([255, 255, 255, 255]);
          charcoalPixels(after);
          outOfMemory = outOfMemory && { ...outOfMemory, after: Array.from(after.data) };
          let refusal = null;
          try { charcoalBmp(new Uint8Array([0x42, 0x4d, 1, 2])); } catch (e) {
            refusal = { isError: e instanceof Error, isZelvane: e instanceof ZelvaneError,
                        status: e.status, message: e.message };
          }
          done({ wrong, first, wrongBmp, firstBmp, refusal, outOfMemory });
        }, e => done({ error: String(e) }));''')
    check('error' not in result, f'the module did not load in the page: {result.get("error")}')
    check(result.get('wrong') == 0, f'{result.get("wrong")} of 2^24 colours differ, the first {result.get("first")}')
    check(result.get('wrongBmp') == 0, f'a BMP of all 2^24 colours: {result.get("wrongBmp")} differ '
          f'(-1: the headers or the length changed), the first {result.get("firstBmp")}')
    refusal = result.get('refusal') or {}
    check(refusal.get('isError') and refusal.get('isZelvane') and isinstance(refusal.get('status'), int)
          and 200 <= refusal['status'] <= 299 and refusal.get('message'),
          f'a damaged file throws a ZelvaneError with its status: {refusal}')
    check(result.get('outOfMemory') == {'isZelvane': True, 'status': 2, 'message': 'out of memory',
                                         'after': [0, 0, 0, 255]},
          f'a picture too large for memory: {result.get("outOfMemory")}')
    print(f'All 2^24 colours in the page: {result.get("wrong")} differ through the pixel call, '
          f'{result.get("wrongBmp")} through the buffer call')


def check_download(driver, downloads, paths, results):
    """One link clicked for real: the file Chromium saves is the tool's."""
    for path, result in zip(paths, results):
        if result[1] == 'bytes':
            break
    link = driver.find_elements(By.CSS_SELECTOR, '#results > li')[paths.index(path)].find_element(
        By.CLASS_NAME, 'download')
    link.click()
    saved = os.path.join(downloads, result[3])
    deadline = time.monotonic() + 60
    while not os.path.exists(saved) and time.monotonic() < deadline:
        time.sleep(0.1)
    check(os.path.exists(saved), f'clicking the link for {result[0]} saved nothing')
    if os.path.exists(saved):
        with open(saved, 'rb') as f:
            check(f.read() == result[2], f'the saved {result[3]} differs from the page\'s result')
        print(f'Download: {result[3]} saved by Chromium, the same bytes')


def screenshots(url, downloads, artifacts):
    pictures = [os.path.join(TOP, 'samples', 'chelsea.bmp'), os.path.join(TOP, 'docs', 'chelsea.png'),
                os.path.join(TOP, 'tests', 'bad', 'jpeg-inside-24-bit.bmp')]
    # The whole page, at a desktop's width and at a phone's.
    for label, (width, scale, mobile) in (('desktop', (1280, 1, False)), ('phone', (390, 2, True))):
        with browser.chromium(downloads) as driver:
            driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
                'width': width, 'height': 800, 'deviceScaleFactor': scale, 'mobile': mobile})
            browser.open_page(driver, url)
            convert(driver, pictures)
            # The previews are decoded after the results arrive.
            WebDriverWait(driver, 60).until(lambda d: d.execute_script(
                'return [...document.images].every(i => !i.getAttribute("src") || i.complete)'))
            shot = os.path.join(artifacts, f'web-{label}.png')
            picture = driver.execute_cdp_cmd('Page.captureScreenshot',
                                             {'format': 'png', 'captureBeyondViewport': True})
            with open(shot, 'wb') as f:
                f.write(base64.b64decode(picture['data']))
            print('Screenshot:', shot)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--page', required=True, help='the built page folder (build-wasm/web)')
    parser.add_argument('--tool', required=True, help='the native bmpcharcoal')
    parser.add_argument('--artifacts', help='where the screenshots go (default: beside the page)')
    args = parser.parse_args()
    artifacts = os.path.abspath(args.artifacts or os.path.join(args.page, '..'))
    os.makedirs(artifacts, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix='zelvane-web-') as scratch, \
            browser.serve(os.path.abspath(args.page)) as url:
        downloads = os.path.join(scratch, 'downloads')
        os.makedirs(downloads)
        with browser.chromium(downloads) as driver:
            browser.open_page(driver, url)
            paths, results = check_bmps(driver, os.path.abspath(args.tool), scratch)
            check_download(driver, downloads, paths, results)
            check_png(driver, scratch)
            check_jpeg(driver, scratch)
            check_every_colour(driver)
        screenshots(url, downloads, artifacts)
    if failures:
        print(f'{len(failures)} checks failed')
        return 1
    print('all browser checks passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
