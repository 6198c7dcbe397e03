// The page: takes files from the picker or a drop, hands each to the worker
// in turn and shows what comes back, with a link to save it.
const input = /** @type {HTMLInputElement} */ (document.getElementById('files'));
const drop = document.getElementById('drop');
const loading = document.getElementById('loading');
const batch = document.getElementById('batch');
const progress = /** @type {HTMLProgressElement} */ (document.getElementById('progress'));
const progressText = document.getElementById('progress-text');
const results = document.getElementById('results');
const template = /** @type {HTMLTemplateElement} */ (document.getElementById('result'));

// Started from a blob: URL, so that the worker takes this page's policy
// (index.html): a worker loaded from its own URL would take only what its
// response's headers say, which a static host does not send.
const workerUrl = new URL('./worker.js', import.meta.url).href;
const workerStart = URL.createObjectURL(new Blob([`import ${JSON.stringify(workerUrl)};`],
  { type: 'text/javascript' }));
const worker = new Worker(workerStart, { type: 'module' });
const pending = new Map();  // id -> resolve
let nextId = 1;

worker.onmessage = ({ data }) => {
  if (data.ready) {
    URL.revokeObjectURL(workerStart);
    document.getElementById('version').textContent = data.version;
    loading.remove();
    input.disabled = false;
    return;
  }
  pending.get(data.id)(data);
  pending.delete(data.id);
};
worker.onerror = (event) => {
  event.preventDefault();
  loading.textContent = 'The converter could not be loaded in this browser.';
};

// The worker reads the file itself, in pieces: the page never holds it.
function convert(file) {
  const id = nextId++;
  return new Promise((resolve) => {
    pending.set(id, resolve);
    worker.postMessage({ id, file });
  });
}

// A picture this large is not shown: decoding it would take the tab
// several times its size in memory (a 2 GB BMP, about 3 GB).
const PREVIEW_BYTES = 64 << 20;

function showPreview(figure, blob) {
  if (blob.size > PREVIEW_BYTES) {
    figure.classList.add('too-large');
    return;
  }
  const img = figure.querySelector('img');
  img.onerror = () => figure.classList.add('no-preview');
  img.src = URL.createObjectURL(blob);
}

// Files go one at a time: a PNG or JPEG is held in the worker's memory
// whole, and a batch of large ones at once could run it out.
let queue = Promise.resolve();
let total = 0;
let done = 0;
let refused = 0;

function updateProgress() {
  progress.max = total;
  progress.value = done;
  const refusals = refused > 0 ? `, ${refused} refused` : '';
  progressText.textContent = done < total ? `Converting: ${done} of ${total} files done${refusals}`
                                          : `${total} ${total === 1 ? 'file' : 'files'} done${refusals}`;
}

function add(files) {
  if (files.length === 0) return;
  batch.hidden = false;
  total += files.length;
  updateProgress();
  for (const file of files) {
    const item = /** @type {Element} */ (template.content.firstElementChild.cloneNode(true));
    item.querySelector('.name').textContent = file.name;
    item.querySelector('.state').textContent = 'Waiting…';
    /** @type {HTMLImageElement} */ (item.querySelector('.before img')).alt = `${file.name}, before`;
    results.append(item);
    queue = queue.then(() => process(file, item));
  }
}

async function process(file, item) {
  const state = item.querySelector('.state');
  state.textContent = 'Converting…';
  const result = await convert(file);
  if (result.ok) {
    const { blob } = result;
    showPreview(item.querySelector('.before'), file);
    showPreview(item.querySelector('.after'), blob);
    item.querySelector('.after img').alt = `${file.name}, in charcoal`;
    state.textContent = `Converted: ${result.name}, ${blob.size.toLocaleString()} bytes`;
    const link = item.querySelector('.download');
    link.href = URL.createObjectURL(blob);
    link.download = result.name;
    link.textContent = `Save ${result.name}`;
    link.hidden = false;
    item.classList.add('converted');
  } else {
    item.classList.add('refused');
    refused += 1;
    state.textContent = 'Refused: ';
    const reason = document.createElement('span');
    reason.className = 'reason';
    reason.textContent = result.reason;
    state.append(reason);
  }
  done += 1;
  updateProgress();
}

input.addEventListener('change', () => {
  add([...input.files]);
  // The same files can be chosen again.
  input.value = '';
});

for (const type of ['dragenter', 'dragover']) {
  drop.addEventListener(type, (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
}
for (const type of ['dragleave', 'drop']) {
  drop.addEventListener(type, () => drop.classList.remove('over'));
}
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  if (!input.disabled) add([...event.dataTransfer.files]);
});
// A file dropped beside the area is not opened in place of the page.
window.addEventListener('dragover', (event) => event.preventDefault());
window.addEventListener('drop', (event) => event.preventDefault());
