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
import hashlib
import json
import os
import random
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib
import http.server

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
    kind, value = browser.tool_result(tool, path, scratch)
    # The page names the file as the tool does, by the name it was given.
    return (kind, value) if kind == 'bytes' else (kind, f'{os.path.basename(path)}: {value}')


def png(width, height, rgba):
    """An 8-bit RGBA PNG of `rgba`."""
    return png_file(width, height, 6, 8, [tuple(rgba[i:i + 4]) for i in range(0, len(rgba), 4)])


ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def _paeth(left, up, corner):
    p = left + up - corner
    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
    return left if pa <= pb and pa <= pc else up if pb <= pc else corner


def _unfilter(kind, line, previous, step):
    for i in range(len(line)):
        left = line[i - step] if i >= step else 0
        up, corner = previous[i], previous[i - step] if i >= step else 0
        line[i] = (line[i] + (0, left, up, (left + up) // 2, _paeth(left, up, corner))[kind]) & 255


def png_file(width, height, colour, depth, pixels, palette=None, trns=None, interlace=False):
    """A PNG of `pixels` (one tuple of samples, at `depth`, per pixel, row by
    row; an index for a palette), each row filtered another way, in Adam7
    passes if `interlace`."""
    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))

    step = max(1, CHANNELS[colour] * depth // 8)

    def rows(x0, y0, dx, dy):
        out, previous, n = b'', None, 0
        for y in range(y0, height, dy):
            samples = [v for x in range(x0, width, dx) for v in pixels[y * width + x]]
            if depth == 16:
                raw = b''.join(struct.pack('>H', v) for v in samples)
            elif depth == 8:
                raw = bytes(samples)
            else:
                bits = ''.join(format(v, f'0{depth}b') for v in samples)
                bits += '0' * (-len(bits) % 8)
                raw = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))
            if previous is None:
                previous = bytes(len(raw))
            kind = n % 5
            filtered = bytearray(len(raw))
            for i in range(len(raw)):
                left = raw[i - step] if i >= step else 0
                up, corner = previous[i], previous[i - step] if i >= step else 0
                filtered[i] = (raw[i] - (0, left, up, (left + up) // 2, _paeth(left, up, corner))[kind]) & 255
            out += bytes([kind]) + filtered
            previous, n = raw, n + 1
        return out
    if interlace:
        data = b''.join(rows(x0, y0, dx, dy) for x0, y0, dx, dy in ADAM7 if x0 < width and y0 < height)
    else:
        data = rows(0, 0, 1, 1)
    extra = b''
    if palette:
        extra += chunk(b'PLTE', b''.join(bytes(c[:3]) for c in palette))
    if trns is not None:
        extra += chunk(b'tRNS', trns)
    return (b'\x89PNG\r\n\x1a\n' +
            chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, colour, 0, 0, int(interlace))) +
            extra + chunk(b'IDAT', zlib.compress(data)) + chunk(b'IEND', b''))


def png_samples(data):
    """(width, height, depth, [(r, g, b, a)] at that depth) of an RGB or RGBA
    PNG of 8 or 16 bits, not interlaced: what the page writes."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    pos, idat = 8, b''
    while pos < len(data):
        (length,), kind = struct.unpack('>I', data[pos:pos + 4]), data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert depth in (8, 16) and colour in (2, 6) and interlace == 0, (depth, colour, interlace)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + length
    channels, size = (4 if colour == 6 else 3), depth // 8
    raw, stride = zlib.decompress(idat), width * channels * size
    out, previous = [], bytearray(stride)
    for y in range(height):
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        _unfilter(raw[y * (stride + 1)], line, previous, channels * size)
        previous = line
        values = list(line) if size == 1 else list(struct.unpack(f'>{width * channels}H', line))
        for x in range(width):
            pixel = values[x * channels:(x + 1) * channels]
            out.append(tuple(pixel) if channels == 4 else (*pixel, 2 ** depth - 1))
    return width, height, depth, out


def png_pixels(data):
    """(width, height, RGBA bytes) of an 8-bit RGB or RGBA PNG."""
    width, height, depth, pixels = png_samples(data)
    assert depth == 8, depth
    return width, height, bytes(v for pixel in pixels for v in pixel)


def convert(driver, paths, digest=False):
    """Feeds `paths` through the file input as one batch; returns each
    result as (name, 'bytes', data, download name) or (name, 'reason', text);
    with `digest`, the SHA-256 of the data in hex in place of the data."""
    before = len(driver.find_elements(By.CSS_SELECTOR, '#results > li'))
    driver.find_element(By.ID, 'files').send_keys('\n'.join(paths))
    WebDriverWait(driver, 300).until(lambda d: len(d.find_elements(
        By.CSS_SELECTOR, '#results > li.converted, #results > li.refused')) == before + len(paths))
    results = []
    for item in driver.find_elements(By.CSS_SELECTOR, '#results > li')[before:]:
        name = item.find_element(By.CLASS_NAME, 'name').text
        if 'converted' in item.get_attribute('class'):
            link = item.find_element(By.CLASS_NAME, 'download')
            read = browser.blob_digest if digest else browser.blob_bytes
            results.append((name, 'bytes', read(driver, link.get_attribute('href')),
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


def png_expected(colour, depth, pixels, palette=None, trns=None, **_):
    """What the page must make of a PNG of `pixels`: the formula on each
    pixel's colour in 8 bits (samples of fewer bits scaled exactly, 16-bit
    ones by their high byte), and its alpha as the file gives it; in 8-bit
    RGBA, or 16-bit RGBA (the gray times 257) for a 16-bit file."""
    most = 2 ** depth - 1
    out_most = 65535 if depth == 16 else 255
    key = struct.unpack(f'>{len(trns) // 2}H', trns) if trns is not None and colour in (0, 2) else None
    out = []
    for p in pixels:
        if colour == 3:
            r, g, b = palette[p[0]][:3]
            a = trns[p[0]] if trns is not None and p[0] < len(trns) else 255
        else:
            r, g, b = (p[0],) * 3 if colour in (0, 4) else p[:3]
            if colour in (4, 6):
                a = p[-1]
            else:
                a = 0 if key is not None and tuple(p) == key else out_most
            r, g, b = ((v >> 8) if depth == 16 else v * 255 // most for v in (r, g, b))
        v = charcoal(r, g, b)
        out.append((v * 257,) * 3 + (a,) if depth == 16 else (v,) * 3 + (a,))
    return out


def check_pngs(driver, scratch):
    # Pictures a canvas would change: alpha between clear and opaque (the
    # canvas premultiplies it), 16 bits, palettes and colour keys with tRNS,
    # interlacing; odd widths, so that rows of packed samples end inside a
    # byte. Each result is held to the formula on the file's own pixels.
    rand = random.Random(203157)

    def pixels(count, samples, most):
        return [tuple(rand.randrange(most + 1) for _ in range(samples)) for _ in range(count)]
    translucent = pixels(203 * 157, 4, 255)
    # The pixel users saw come back as 239 for the formula's 244, and the
    # two ends of alpha.
    translucent[:3] = [(38, 0, 2, 16), (200, 100, 50, 0), (17, 250, 3, 255)]
    palette = [(rand.randrange(256), rand.randrange(256), rand.randrange(256)) for _ in range(16)]
    deep_rgb = pixels(7 * 5, 3, 65535)
    deep_rgb[3] = deep_rgb[0]
    interlaced_rgb = pixels(19 * 13, 3, 255)
    interlaced_rgb[7] = interlaced_rgb[5]
    gray2 = pixels(11 * 7, 1, 3)
    cases = [
        # name, width, height, colour type, depth, pixels, what else the file has
        ('alpha.png', 203, 157, 6, 8, translucent, {}),
        ('deep-alpha.png', 37, 29, 6, 16, pixels(37 * 29, 4, 65535), {}),
        ('gray-alpha.png', 9, 5, 4, 8, pixels(9 * 5, 2, 255), {}),
        ('deep-gray-alpha.png', 5, 3, 4, 16, pixels(5 * 3, 2, 65535), {}),
        ('palette.png', 13, 11, 3, 4, pixels(13 * 11, 1, 15),
         {'palette': palette, 'trns': bytes([0, 90, 180, 255, 30])}),
        ('palette-1-bit.png', 9, 3, 3, 1, pixels(9 * 3, 1, 1), {'palette': palette[:2]}),
        ('gray-key.png', 11, 7, 0, 2, gray2, {'trns': struct.pack('>H', 2)}),
        ('deep-rgb-key.png', 7, 5, 2, 16, deep_rgb, {'trns': struct.pack('>3H', *deep_rgb[0])}),
        ('interlaced.png', 19, 13, 2, 8, interlaced_rgb,
         {'interlace': True, 'trns': bytes(b for v in interlaced_rgb[5] for b in (0, v))}),
        ('interlaced-deep.png', 10, 9, 6, 16, pixels(10 * 9, 4, 65535), {'interlace': True}),
        # Opaque, through the browser's decoder: the codec misreads these.
        ('interlaced-1-bit.png', 13, 11, 0, 1, pixels(13 * 11, 1, 1), {'interlace': True}),
    ]
    refused = [('interlaced-2-bit-key.png', 11, 7, 0, 2, gray2, {'interlace': True, 'trns': struct.pack('>H', 1)})]
    paths = []
    for name, width, height, colour, depth, samples, extra in cases + refused:
        paths.append(os.path.join(scratch, name))
        with open(paths[-1], 'wb') as f:
            f.write(png_file(width, height, colour, depth, samples, **extra))
    results = convert(driver, paths)
    for (name, width, height, colour, depth, samples, extra), result in zip(cases, results):
        if result[1] != 'bytes':
            check(False, f'{name}: refused: {result[2]}')
            continue
        w, h, out_depth, out = png_samples(result[2])
        expected = png_expected(colour, depth, samples, **extra)
        wrong = sum(a != b for a, b in zip(out, expected))
        first = next(((i, out[i], expected[i]) for i in range(min(len(out), len(expected)))
                      if out[i] != expected[i]), None)
        check((w, h, out_depth) == (width, height, 16 if depth == 16 else 8) and wrong == 0,
              f'{name}: {w} x {h} at {out_depth} bits, {wrong} of {width * height} pixels differ '
              f'from the formula on the file\'s pixels, the first (index, got, expected) {first}')
        visible = sum(1 for p in expected if p[3] != 0)
        print(f'PNG {name}: {width} x {height}, depth {depth}, {visible} visible pixels, {wrong} differ')
    for (name, *_), result in zip(refused, results[len(cases):]):
        check(result[1:] == ('reason', f'{name}: interlaced PNGs of fewer than 8 bits with '
                                       'transparency are not supported'),
              f'{name}: {result[1:3]}')


def bmp_24(width, height, pixel_bytes, tail=b''):
    """A bottom-up 24-bit BMP whose biSizeImage is 0, as some writers leave
    it, with `tail` after the pixels."""
    stride = (width * 3 + 3) // 4 * 4
    assert len(pixel_bytes) == stride * height
    return (b'BM' + struct.pack('<IHHI', 54 + len(pixel_bytes) + len(tail), 0, 0, 54) +
            struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, 0, 2835, 2835, 0, 0) +
            pixel_bytes + tail)


def check_large_bmp(driver, tool, scratch):
    # Larger than all the module's memory at its start (16 MiB), read and
    # written in pieces: what the tool writes, to the byte.
    width, height = 2999, 4700
    stride = (width * 3 + 3) // 4 * 4
    path = os.path.join(scratch, 'large.bmp')
    with open(path, 'wb') as f:
        f.write(bmp_24(width, height, random.Random(4700).randbytes(stride * height), b'after the picture'))
    kind, expected = tool_result(tool, path, scratch)
    assert kind == 'bytes', expected
    [(name, kind, digest, saved)] = convert(driver, [path], digest=True)
    check((kind, digest, saved) == ('bytes', hashlib.sha256(expected).hexdigest(), 'large-charcoal.bmp'),
          f'a BMP of {os.path.getsize(path)} bytes: {kind} {digest} {saved}, the tool\'s '
          f'{hashlib.sha256(expected).hexdigest()}')
    print(f'Large BMP: {os.path.getsize(path)} bytes, the same as the tool writes: {digest == hashlib.sha256(expected).hexdigest()}')


def check_stream(driver):
    # The stream call in the page, before anything else there has used the
    # module: a 48 MB picture, read in pieces that cut pixels, checked byte
    # for byte as it is written, in the module's memory as it was at the
    # start. Then each way a stream fails.
    result = driver.execute_async_script(r"""
        const done = arguments[0];
        import('./zelvane.js').then(({ charcoalStream, memoryBytes, ZelvaneError }) => {
          const before = memoryBytes();
          const width = 4001, height = 4000, stride = 12004, size = 54 + stride * height;
          const header = new Uint8Array(54);
          const h = new DataView(header.buffer);
          header[0] = 0x42; header[1] = 0x4d;
          h.setUint32(2, size, true); h.setUint32(10, 54, true); h.setUint32(14, 40, true);
          h.setInt32(18, width, true); h.setInt32(22, -height, true); h.setUint16(26, 1, true);
          h.setUint16(28, 24, true); h.setUint32(34, stride * height, true);
          const byteAt = (i) => i < 54 ? header[i] : Math.imul(i, 2654435761) >>> 24;
          // Reads of at most `cut` bytes; the stream stops at `end`, the read
          // throws from `fail` on, and returns `extra` bytes too many.
          const source = ({ cut, end = size, fail = Infinity, extra = 0 }) => {
            let at = 0;
            return (view) => {
              if (at >= fail) throw new Error('the source went away');
              const n = Math.min(view.length, end - at, cut);
              for (let k = 0; k < n; k++) view[k] = byteAt(at + k);
              at += n;
              return n + (n > 0 ? extra : 0);
            };
          };
          const expected = (p) => {
            if (p < 54) return header[p];
            const x = (p - 54) % stride;
            if (x >= width * 3) return byteAt(p);
            const start = p - x % 3;
            const b = byteAt(start), g = byteAt(start + 1), r = byteAt(start + 2);
            return 255 - Math.trunc((b * 0.11 + g * 0.59) + r * 0.3);
          };
          const cases = {
            whole: { read: { cut: 65537 } },
            cut: { read: { cut: 7, end: 1 << 20 } },
            failingRead: { read: { cut: 65536, fail: 1 << 20 } },
            tooLongRead: { read: { cut: 4096, extra: 1 } },
            failingWrite: { read: { cut: 65536 }, failWrite: 1 << 20 },
          };
          const out = {};
          for (const [name, { read, failWrite = Infinity }] of Object.entries(cases)) {
            let written = 0, wrong = 0, first = null;
            let status = 0, cause = null, isZelvane = true;
            try {
              charcoalStream(source(read), (view) => {
                if (written >= failWrite) throw new Error('no room');
                for (let k = 0; k < view.length; k++) {
                  const want = expected(written + k);
                  if (view[k] !== want && wrong++ === 0) first = [written + k, view[k], want];
                }
                written += view.length;
              });
            } catch (e) {
              isZelvane = e instanceof ZelvaneError;
              status = e.status;
              cause = e.cause ? `${e.cause.name}: ${e.cause.message}` : null;
            }
            out[name] = { status, isZelvane, cause, wrong, first, whole: written === size };
          }
          done({ before, after: memoryBytes(), size, cases: out });
        }, e => done({ error: String(e) }));""")
    check('error' not in result, f'the module did not load in the page: {result.get("error")}')
    if 'error' in result:
        return
    cases = result['cases']
    expected = {
        'whole': {'status': 0, 'isZelvane': True, 'cause': None, 'wrong': 0, 'first': None, 'whole': True},
        # The headers promise more than came: the stream ended inside the picture.
        'cut': {'status': 217, 'isZelvane': True, 'cause': None, 'wrong': 0, 'first': None, 'whole': False},
        'failingRead': {'status': 400, 'isZelvane': True, 'cause': 'Error: the source went away',
                        'wrong': 0, 'first': None, 'whole': False},
        'tooLongRead': {'status': 400, 'isZelvane': True, 'wrong': 0, 'first': None, 'whole': False},
        'failingWrite': {'status': 401, 'isZelvane': True, 'cause': 'Error: no room',
                         'wrong': 0, 'first': None, 'whole': False},
    }
    for name, want in expected.items():
        got = cases.get(name, {})
        check(all(got.get(k) == v for k, v in want.items()), f'the stream call, {name}: {got}')
    check((cases.get('tooLongRead', {}).get('cause') or '').startswith('RangeError'),
          f'a read that returns more than asked: {cases.get("tooLongRead")}')
    check(result['size'] > result['before'] and result['after'] == result['before'],
          f'the module\'s memory went from {result["before"]} to {result["after"]} bytes '
          f'for a stream of {result["size"]}')
    print(f'Stream call: {result["size"]} bytes through a module of {result["before"]} bytes of '
          f'memory, {result["after"]} after; {len(expected)} cases')


def console_errors(driver):
    """What the page and its worker logged as errors or warnings since the
    last call."""
    return [e['message'] for e in driver.get_log('browser') if e['level'] in ('SEVERE', 'WARNING')]


def check_quiet_load(driver, url, requests):
    # A page that loads with an error in the console (a missing icon, say)
    # hides the ones that matter; and every file it asks for is there.
    browser.open_page(driver, url)
    deadline = time.monotonic() + 10
    while not any(path == '/icon.svg' for path, _ in requests) and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.5)
    errors = console_errors(driver)
    missing = [(path, code) for path, code in requests if code != 200]
    check(not errors, f'the console at load: {errors}')
    check(not missing, f'requests the page made that failed: {missing}')
    check(('/icon.svg', 200) in requests, f'the page asked for no icon of its own: {requests}')
    print(f'Load: {len(requests)} requests, all found; {len(errors)} console errors')


class _Elsewhere(http.server.BaseHTTPRequestHandler):
    """Another origin, which counts what reaches it."""
    hits = []

    def do_GET(self):
        self.hits.append(self.path)
        self.send_response(200)
        self.send_header('Access-Control-Allow-Origin', '*')
        self.end_headers()

    do_POST = do_GET

    def log_message(self, *args):
        pass


# A worker served in place of the page's, started as the page starts its
# own: it tries to reach the other origin and tells the page what happened
# through the version line.
PROBE_WORKER = r"""
const refused = [];
self.addEventListener('securitypolicyviolation', (e) => refused.push(e.effectiveDirective));
const attempts = [
  fetch('ELSEWHERE/from-worker', { mode: 'no-cors' }),
  import('ELSEWHERE/module-from-worker.js'),
];
let evalRan = false;
try { evalRan = eval('true'); } catch (e) {}
Promise.allSettled(attempts).then((settled) => setTimeout(() => self.postMessage({
  ready: true,
  version: JSON.stringify({ refused, evalRan, reached: settled.filter((s) => s.status === 'fulfilled').length }),
}), 200));
"""


def check_policy(page, downloads):
    # The page's promise, held by the browser: nothing it runs can send a
    # request to another origin (here another port of this machine, which
    # counts what reaches it), submit a form, show a frame or run a script
    # that is not one of its files.
    elsewhere = http.server.ThreadingHTTPServer(('127.0.0.1', 0), _Elsewhere)
    threading.Thread(target=elsewhere.serve_forever, daemon=True).start()
    other = f'http://127.0.0.1:{elsewhere.server_address[1]}'
    probe = PROBE_WORKER.replace('ELSEWHERE', other).encode()
    try:
        with browser.serve(page, replace={'/worker.js': probe}) as url, \
                browser.chromium(downloads) as driver:
            browser.open_page(driver, url)
            worker = driver.find_element(By.ID, 'version').text
            result = driver.execute_async_script(r"""
                const [other, done] = arguments;
                const refused = [];
                document.addEventListener('securitypolicyviolation', (e) => refused.push(e.effectiveDirective));
                fetch(`${other}/fetch`, { mode: 'no-cors' }).catch(() => {});
                navigator.sendBeacon(`${other}/beacon`, 'picture');
                new Image().src = `${other}/image.png`;
                const frame = document.createElement('iframe');
                frame.src = `${other}/frame`;
                document.body.append(frame);
                const form = document.createElement('form');
                form.method = 'post';
                form.action = `${other}/form`;
                document.body.append(form);
                form.submit();
                const script = document.createElement('script');
                script.textContent = 'window.inlineRan = true;';
                document.body.append(script);
                setTimeout(() => done({ refused, inlineRan: window.inlineRan === true }), 1000);""",
                other)
            logged = [m for m in console_errors(driver) if 'Content Security Policy' in m]
    finally:
        elsewhere.shutdown()
        elsewhere.server_close()
    try:
        worker = json.loads(worker)
    except ValueError:
        worker = {'unreadable': worker}
    check(_Elsewhere.hits == [], f'requests that reached the other origin: {_Elsewhere.hits}')
    wanted = ['connect-src', 'connect-src', 'img-src', 'frame-src', 'form-action', 'script-src-elem']
    check(sorted(result['refused']) == sorted(wanted),
          f'the page: refused {sorted(result["refused"])}, expected {sorted(wanted)}')
    check(not result['inlineRan'], f'an inline script ran in the page: {result}')
    check(worker.get('reached') == 0 and not worker.get('evalRan') and
          sorted(worker.get('refused', [])) == ['connect-src', 'script-src', 'script-src-elem'],
          f'the worker: {worker}')
    print(f'Policy: the page refused {len(result["refused"])} attempts, its worker '
          f'{len(worker.get("refused", []))}; {len(_Elsewhere.hits)} requests reached the other origin; '
          f'{len(logged)} refusals in the console')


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
            outOfMemory = { isZelvane: e instanceof ZelvaneError, status: e.status, kind: e.kind,
                            message: e.message };
          }
          const after = new ImageData(1, 1);
          after.data.set([255, 255, 255, 255]);
          charcoalPixels(after);
          outOfMemory = outOfMemory && { ...outOfMemory, after: Array.from(after.data) };
          let refusal = null;
          try { charcoalBmp(new Uint8Array([0x42, 0x4d, 1, 2])); } catch (e) {
            refusal = { isError: e instanceof Error, isZelvane: e instanceof ZelvaneError,
                        status: e.status, kind: e.kind, message: e.message };
          }
          done({ wrong, first, wrongBmp, firstBmp, refusal, outOfMemory });
        }, e => done({ error: String(e) }));''')
    check('error' not in result, f'the module did not load in the page: {result.get("error")}')
    check(result.get('wrong') == 0, f'{result.get("wrong")} of 2^24 colours differ, the first {result.get("first")}')
    check(result.get('wrongBmp') == 0, f'a BMP of all 2^24 colours: {result.get("wrongBmp")} differ '
          f'(-1: the headers or the length changed), the first {result.get("firstBmp")}')
    refusal = result.get('refusal') or {}
    check(refusal.get('isError') and refusal.get('isZelvane') and isinstance(refusal.get('status'), int)
          and 200 <= refusal['status'] <= 299 and refusal.get('kind') == 'damaged'
          and refusal.get('message'),
          f'a damaged file throws a ZelvaneError with its status and kind: {refusal}')
    check(result.get('outOfMemory') == {'isZelvane': True, 'status': 2, 'kind': 'memory',
                                         'message': 'out of memory', 'after': [0, 0, 0, 255]},
          f'a picture too large for memory: {result.get("outOfMemory")}')
    print(f'All 2^24 colours in the page: {result.get("wrong")} differ through the pixel call, '
          f'{result.get("wrongBmp")} through the buffer call')


def check_bmp_into(driver, tool, scratch):
    # charcoalBmp into an array the caller has: a 7 x 5 picture (its rows
    # padded) with bytes after it, which the result drops, so that the
    # result is shorter than what it is written into.
    stride = (7 * 3 + 3) // 4 * 4
    path = os.path.join(scratch, 'into.bmp')
    with open(path, 'wb') as f:
        f.write(bmp_24(7, 5, random.Random(75).randbytes(stride * 5), b'after the picture'))
    with open(path, 'rb') as f:
        bmp = f.read()
    kind, expected = tool_result(tool, path, scratch)
    assert kind == 'bytes' and len(expected) < len(bmp), expected
    result = driver.execute_async_script(r"""
        const [given, done] = arguments;
        import('./zelvane.js').then(({ charcoalBmp, ZelvaneError }) => {
          const bmp = Uint8Array.from(given);
          const got = {};
          // Longer than needed, and a view into the middle of a buffer.
          const room = new Uint8Array(bmp.length + 16).fill(7);
          const out = room.subarray(8, 8 + bmp.length);
          const into = charcoalBmp(bmp, out);
          got.into = Array.from(into);
          got.sameMemory = into.buffer === room.buffer && into.byteOffset === 8;
          got.restUntouched = room.subarray(8 + into.length).every(v => v === 7) &&
                              room.subarray(0, 8).every(v => v === 7);
          got.inputKept = bmp.every((v, i) => v === given[i]);
          const own = bmp.slice();
          got.inPlace = Array.from(charcoalBmp(own, own));
          got.newArray = Array.from(charcoalBmp(bmp));
          const short = new Uint8Array(into.length - 1).fill(9);
          try { charcoalBmp(bmp, short); got.short = 'no error'; } catch (e) {
            got.short = { name: e.name, message: e.message, untouched: short.every(v => v === 9) };
          }
          const damaged = new Uint8Array(8).fill(5);
          try { charcoalBmp(new Uint8Array([0x42, 0x4d, 1, 2]), damaged); got.damaged = 'no error'; }
          catch (e) {
            got.damaged = { isZelvane: e instanceof ZelvaneError, untouched: damaged.every(v => v === 5) };
          }
          try { charcoalBmp(bmp, new ArrayBuffer(bmp.length)); got.notArray = 'no error'; }
          catch (e) { got.notArray = e.name; }
          done(got);
        }, e => done({ error: String(e) }));""", list(bmp))
    check('error' not in result, f'charcoalBmp into an array: {result.get("error")}')
    want = list(expected)
    check(result.get('into') == want and result.get('sameMemory') and result.get('restUntouched'),
          f'charcoalBmp(bytes, out): the tool\'s {len(want)} bytes at the start of out, returned '
          f'as its view, the rest of out untouched: {result}')
    check(result.get('inputKept') and result.get('inPlace') == want and
          result.get('newArray') == want,
          f'charcoalBmp over its own input, and into a new array: {result}')
    check(result.get('short') == {'name': 'RangeError', 'untouched': True,
                                  'message': f'out holds {len(want) - 1} bytes; '
                                             f'this picture needs {len(want)}'},
          f'an out too short: {result.get("short")}')
    check(result.get('damaged') == {'isZelvane': True, 'untouched': True},
          f'a damaged file with an out: {result.get("damaged")}')
    check(result.get('notArray') == 'TypeError', f'an out that is no Uint8Array: {result.get("notArray")}')
    print(f'charcoalBmp into an array: {len(want)} of {len(bmp)} bytes, as the tool writes them')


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
    requests = []
    tool = os.path.abspath(args.tool)
    with tempfile.TemporaryDirectory(prefix='zelvane-web-') as scratch, \
            browser.serve(os.path.abspath(args.page), requests) as url:
        downloads = os.path.join(scratch, 'downloads')
        os.makedirs(downloads)
        with browser.chromium(downloads) as driver:
            check_quiet_load(driver, url, requests)
            paths, results = check_bmps(driver, tool, scratch)
            check_download(driver, downloads, paths, results)
            check_large_bmp(driver, tool, scratch)
            check_bmp_into(driver, tool, scratch)
            check_png(driver, scratch)
            check_pngs(driver, scratch)
            check_jpeg(driver, scratch)
            check_stream(driver)
            check_every_colour(driver)
            # Converting broke none of the page's own rules.
            refusals = [m for m in console_errors(driver) if 'Content Security Policy' in m]
            check(not refusals, f'the page broke its own policy: {refusals}')
        check_policy(os.path.abspath(args.page), downloads)
        screenshots(url, downloads, artifacts)
    if failures:
        print(f'{len(failures)} checks failed')
        return 1
    print('all browser checks passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
