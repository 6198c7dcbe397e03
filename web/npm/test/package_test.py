#!/usr/bin/python3
"""The npm package as its users get it, from its tarball.

  package_test.py node|bundle --tarball zelvane-X.Y.Z.tgz --tool PATH/TO/bmpcharcoal
                  --packages NODE_MODULES --node NODE --npm NPM

Installs the tarball with npm into a fresh folder outside the checkout, then
  node    runs the tests beside this file (*.test.mjs) under node --test,
          importing `zelvane` from that folder, and type-checks a program
          (check.ts) against the package's declarations with tsc;
  bundle  bundles a small page (app/) with esbuild, serves it on loopback
          and runs it in headless Chromium: each BMP it converts must hash
          to what bmpcharcoal writes, or be refused with the tool's reason.
NODE_MODULES holds esbuild and typescript (web/package-lock.json). Exits 77,
which CTest counts as skipped, where the tool, Chromium or selenium is
missing, unless ZELVANE_REQUIRE_ALL=1, where that fails.
"""
import argparse
import glob
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, '..', '..', '..'))
SKIP = 77


def missing(what):
    if os.environ.get('ZELVANE_REQUIRE_ALL') == '1':
        print(f'package_test.py: needs {what}, which is missing')
        sys.exit(1)
    print(f'package_test.py: skipped, {what} is missing')
    sys.exit(SKIP)


def run(command, **kwargs):
    print('+', ' '.join(command), flush=True)
    subprocess.run(command, check=True, **kwargs)


def install(args, folder):
    """The tarball, installed as a user's project installs it."""
    with open(os.path.join(folder, 'package.json'), 'w') as f:
        json.dump({'name': 'zelvane-user', 'private': True, 'type': 'module'}, f)
    # It has no dependencies: nothing here needs the registry.
    run([args.npm, 'install', '--offline', '--no-audit', '--no-fund', '--ignore-scripts',
         os.path.abspath(args.tarball)], cwd=folder)


def node_part(args, folder):
    tests = sorted(glob.glob(os.path.join(HERE, '*.test.mjs')))
    os.makedirs(os.path.join(folder, 'test'))
    for test in tests:
        shutil.copy(test, os.path.join(folder, 'test'))
    env = dict(os.environ, ZELVANE_TOOL=args.tool, ZELVANE_SOURCE=TOP)
    run([args.node, '--test', *[os.path.join('test', os.path.basename(t)) for t in tests]],
        cwd=folder, env=env)
    # The declarations against a program that uses every call, strictly, as
    # a bundler's project (lib dom) and as Node's (module nodenext) resolve
    # the package; check.ts also holds what must not type-check.
    shutil.copy(os.path.join(HERE, 'check.ts'), folder)
    tsc = os.path.join(args.packages, 'typescript', 'bin', 'tsc')
    for resolution in ('nodenext', 'bundler'):
        config = {'compilerOptions': {
            'strict': True, 'noEmit': True, 'target': 'es2022', 'lib': ['es2022', 'dom'],
            'module': 'nodenext' if resolution == 'nodenext' else 'esnext',
            'moduleResolution': resolution, 'types': []}, 'files': ['check.ts']}
        with open(os.path.join(folder, 'tsconfig.json'), 'w') as f:
            json.dump(config, f)
        run([args.node, tsc, '-p', folder], cwd=folder)
        print(f'tsc ({resolution} resolution): the declarations type-check')


# What the page converts: the sample, BMPs of several layouts, and files the
# library refuses.
PICTURES = ['samples/chelsea.bmp', 'fuzz/corpus/8-bit-rle8.bmp', 'fuzz/corpus/16-bit-565-bit-fields.bmp',
            'fuzz/corpus/8-bit-v4-top-down.bmp', 'fuzz/corpus/width-5-pad-1.bmp',
            'tests/bad/no-signature.bmp', 'tests/bad/one-pixel-byte-short.bmp']


def bundle_part(args, folder):
    try:
        sys.path.insert(0, os.path.join(TOP, 'web', 'test'))
        import browser
        from selenium.webdriver.support.ui import WebDriverWait
    except ImportError:
        missing('selenium (Debian: python3-selenium)')
    for tool in ('chromium', 'chromedriver'):
        if not shutil.which(tool):
            missing(tool)
    shutil.copytree(os.path.join(HERE, 'app'), os.path.join(folder, 'app'))
    esbuild = os.path.join(args.packages, 'esbuild', 'bin', 'esbuild')
    dist = os.path.join(folder, 'dist')
    # As an application ships it: one minified ES module, and the .wasm
    # copied beside it, as the package's README says.
    run([args.node, esbuild, 'app/app.js', '--bundle', '--format=esm', '--minify',
         '--platform=browser', '--log-level=warning', f'--outdir={dist}'], cwd=folder)
    shutil.copy(os.path.join(folder, 'node_modules', 'zelvane', 'zelvane-wasm.wasm'), dist)
    shutil.copy(os.path.join(folder, 'app', 'index.html'), dist)
    os.makedirs(os.path.join(dist, 'pictures'))
    names = []
    expected = {}
    for picture in PICTURES:
        path = os.path.join(TOP, picture)
        names.append(os.path.basename(path))
        shutil.copy(path, os.path.join(dist, 'pictures'))
        kind, value = browser.tool_result(args.tool, path, folder)
        expected[names[-1]] = ({'sha256': hashlib.sha256(value).hexdigest()} if kind == 'bytes'
                               else {'reason': value})
    assert any('sha256' in e for e in expected.values()) and any('reason' in e for e in expected.values())
    with open(os.path.join(dist, 'pictures', 'list.json'), 'w') as f:
        json.dump(names, f)
    requests = []
    downloads = os.path.join(folder, 'downloads')
    os.makedirs(downloads)
    with browser.serve(dist, requests) as url, browser.chromium(downloads) as driver:
        driver.get(url)
        try:
            WebDriverWait(driver, 60).until(lambda d: d.execute_script(
                'return document.getElementById("results").dataset.done === "true"'))
        except Exception:
            log = [e['message'] for e in driver.get_log('browser')]
            print(f'FAIL: the bundled page never finished; requests {requests}, console {log}')
            return 1
        report = json.loads(driver.execute_script('return document.getElementById("results").textContent'))
    failures = 0
    for name in names:
        same = report['results'].get(name) == expected[name]
        failures += not same
        print(f'{"ok" if same else "FAIL"}: {name}: the bundle gave {report["results"].get(name)}, '
              f'the tool {expected[name]}')
    wrong = report['pixels']['wrong']
    failures += wrong != 0
    print(f'{"ok" if wrong == 0 else "FAIL"}: pixels of a {report["pixels"]["size"]} ImageData: '
          f'{wrong} differ from the formula')
    failed = [(path, code) for path, code in requests if code != 200]
    failures += bool(failed)
    print(f'{"FAIL" if failed else "ok"}: {len(requests)} requests, failed: {failed}')
    print(f'{len(names) + 2 - failures} passed, {failures} failed')
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('part', choices=['node', 'bundle'])
    parser.add_argument('--tarball', required=True)
    parser.add_argument('--tool', required=True, help='a native bmpcharcoal ("" when there is none)')
    parser.add_argument('--packages', required=True, help='node_modules with esbuild and typescript')
    parser.add_argument('--node', required=True)
    parser.add_argument('--npm', required=True)
    args = parser.parse_args()
    if not args.tool or not os.path.isfile(args.tool):
        missing('a native bmpcharcoal to compare with (configure with -DZELVANE_WEB_TOOL=PATH)')
    args.tool = os.path.abspath(args.tool)
    started = time.monotonic()
    # Outside the checkout, so that nothing resolves from the repository's
    # own files.
    folder = tempfile.mkdtemp(prefix=f'zelvane-npm-{args.part}-')
    try:
        install(args, folder)
        status = node_part(args, folder) if args.part == 'node' else bundle_part(args, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(f'package_test.py {args.part}: {time.monotonic() - started:.1f} s')
    return status or 0


if __name__ == '__main__':
    sys.exit(main())
