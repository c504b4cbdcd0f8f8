// The page: a chosen or dropped picture goes to the worker, its edges come
// back as a BMP file, shown beside the picture and offered for download.
const $ = (id) => document.getElementById(id);
const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });

const kStages = { decoding: 'Decoding', tracing: 'Tracing' };
const kLargeFile = 4 << 20;
let current = 0;
let urls = [];
let timer = 0;

function picturesSize(bytes) {
  // The size a BMP file declares, to say what is being traced before it is done.
  if (bytes.length < 26 || bytes[0] !== 0x42 || bytes[1] !== 0x4d) return '';
  const view = new DataView(bytes.buffer, bytes.byteOffset);
  return ` ${view.getInt32(18, true)} × ${Math.abs(view.getInt32(22, true))} pixels`;
}

function showStatus(text, started) {
  const seconds = ((performance.now() - started) / 1000).toFixed(1);
  $('status-text').textContent = `${text}… ${seconds} s`;
}

function stopStatus() {
  clearInterval(timer);
  $('status').hidden = true;
}

async function traceFile(file) {
  const id = ++current;
  stopStatus();
  $('error').hidden = true;
  urls.forEach((url) => URL.revokeObjectURL(url));
  urls = [];
  const bytes = new Uint8Array(await file.arrayBuffer());
  const started = performance.now();
  let text = `Reading ${file.name}`;
  // The progress line: at once for a large file, otherwise once the trace
  // takes a moment.
  const tick = () => {
    $('status').hidden = false;
    showStatus(text, started);
  };
  if (bytes.length >= kLargeFile) tick();
  timer = setInterval(tick, 150);
  const size = picturesSize(bytes);
  worker.onmessage = ({ data }) => {
    if (data.id !== id || id !== current) return;
    if (data.type === 'progress') {
      text = `${kStages[data.stage]} ${file.name}${size}`;
      return;
    }
    stopStatus();
    if (data.type === 'error') {
      $('result').hidden = true;
      $('error').textContent = `${file.name} cannot be traced: ${data.message}.`;
      $('error').hidden = false;
      return;
    }
    const original = URL.createObjectURL(file);
    const edges = URL.createObjectURL(new Blob([data.bmp], { type: 'image/bmp' }));
    urls = [original, edges];
    $('original').src = original;
    $('original-caption').textContent = file.name;
    $('edges').src = edges;
    $('download').href = edges;
    $('download').download = `${file.name.replace(/\.[^.]*$/, '')}-edges.bmp`;
    $('how').textContent = data.exact
      ? '(the exact trace of the BMP file)'
      : '(traced from the pixels the browser decoded, as a 24-bit BMP)';
    $('version').textContent = data.version;
    $('result').hidden = false;
    const ms = Math.round(performance.now() - started);
    $('result').dataset.milliseconds = String(ms);
  };
  worker.postMessage({ id, bytes: bytes.buffer }, [bytes.buffer]);
}

$('file').addEventListener('change', () => {
  if ($('file').files.length > 0) traceFile($('file').files[0]);
});
const drop = $('drop');
drop.addEventListener('dragover', (event) => {
  event.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  if (event.dataTransfer.files.length > 0) traceFile(event.dataTransfer.files[0]);
});
