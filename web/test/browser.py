"""What the browser test and the browser benchmark share: a static server
for a folder, and headless Chromium driven through chromedriver."""
import base64
import contextlib
import functools
import io
import http.server
import os
import shutil
import subprocess
import tempfile
import threading

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait


class _Quiet(http.server.SimpleHTTPRequestHandler):
    # Module scripts and streaming compilation need these types, whatever
    # the machine's mime.types says.
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.js': 'text/javascript', '.wasm': 'application/wasm',
                      '.svg': 'image/svg+xml'}

    def __init__(self, *args, requests=None, replace=None, **kwargs):
        self._requests = requests
        self._replace = replace or {}
        super().__init__(*args, **kwargs)

    def send_head(self):
        path = self.path.split('?')[0]
        if path not in self._replace:
            return super().send_head()
        body = self._replace[path]
        self.send_response(200)
        self.send_header('Content-Type', self.guess_type(path))
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        return io.BytesIO(body)

    def log_request(self, code='-', size='-'):
        if self._requests is not None:
            self._requests.append((self.path, code if isinstance(code, str) else int(code)))

    def log_message(self, *args):
        pass


@contextlib.contextmanager
def serve(folder, requests=None, replace=None):
    """Serves `folder` on a free port of 127.0.0.1; yields its URL. Each
    request is added to `requests` as (path, status), where given;
    `replace` serves paths ('/worker.js') with bytes of its own."""
    handler = functools.partial(_Quiet, directory=folder, requests=requests, replace=replace)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f'http://127.0.0.1:{server.server_address[1]}/'
    finally:
        server.shutdown()
        server.server_close()


@contextlib.contextmanager
def chromium(downloads, width=1280, height=900):
    """Headless Chromium in a profile of its own, saving downloads into
    `downloads`."""
    profile = tempfile.mkdtemp(prefix='zelvane-chromium-')
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which('chromium') or '/usr/bin/chromium'
    for flag in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update',
                 '--disable-sync', f'--user-data-dir={profile}',
                 f'--window-size={width},{height}'):
        options.add_argument(flag)
    if os.geteuid() == 0:  # Chromium's sandbox refuses to run as root
        options.add_argument('--no-sandbox')
    # What the page and its worker print, errors among it, for get_log.
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    service = Service(shutil.which('chromedriver') or '/usr/bin/chromedriver')
    driver = webdriver.Chrome(service=service, options=options)
    try:
        driver.set_script_timeout(600)
        driver.execute_cdp_cmd('Page.setDownloadBehavior',
                               {'behavior': 'allow', 'downloadPath': downloads})
        yield driver
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


def open_page(driver, url):
    """Loads the page and waits until it takes files."""
    driver.get(url)
    WebDriverWait(driver, 60).until(
        lambda d: d.execute_script('return !document.getElementById("files").disabled'))


def blob_digest(driver, url):
    """The SHA-256, in hex, of the bytes behind a blob: URL of the page:
    for results too large to carry back whole."""
    return driver.execute_async_script('''
        const [url, done] = arguments;
        fetch(url).then(r => r.arrayBuffer()).then(b => crypto.subtle.digest('SHA-256', b))
          .then(d => done([...new Uint8Array(d)].map(x => x.toString(16).padStart(2, '0')).join('')),
                e => done(String(e)));''', url)


def blob_bytes(driver, url):
    """The bytes behind a blob: URL of the page."""
    encoded = driver.execute_async_script('''
        const [url, done] = arguments;
        fetch(url).then(r => r.arrayBuffer()).then(buffer => {
          const bytes = new Uint8Array(buffer);
          let text = '';
          for (let i = 0; i < bytes.length; i += 0x8000) {
            text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
          }
          done(btoa(text));
        });''', url)
    return base64.b64decode(encoded)


def tool_result(tool, path, scratch):
    """What the native bmpcharcoal makes of `path`, the tests' oracle for
    the page and the npm package: ('bytes', its output) or ('reason', what
    its message says after the file's name)."""
    output = os.path.join(scratch, 'out.bmp')
    if os.path.exists(output):
        os.remove(output)
    done = subprocess.run([tool, path, output], capture_output=True, text=True)
    if done.returncode == 0:
        with open(output, 'rb') as f:
            return 'bytes', f.read()
    prefix = f'bmpcharcoal: {path}: '
    line = done.stderr.strip()
    assert line.startswith(prefix), f'unexpected message from the tool: {line!r}'
    return 'reason', line[len(prefix):]
