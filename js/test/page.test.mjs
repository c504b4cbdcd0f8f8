// The page in a real browser: a BMP file chosen in it is traced in its
// worker, and the downloaded file is the expected output byte for byte; a
// PNG is traced from its decoded pixels; a refused file says why.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { deflateSync } from 'node:zlib';

import { load } from '../index.js';
import { haveChromium, launch, serve } from './browser.mjs';
import { bmp24, dataFolder, packageFolder, picturesModule, pixels24 } from './support.mjs';

const skip = !haveChromium && 'no Chromium at /usr/bin/chromium';
// CI runs every test: there a missing browser is a failure, not a skip.
if (skip && process.env.BMPTRACE_NO_SKIP) throw new Error(skip);
let server;
let chromium;
let page;
let downloads;
let files;

// A PNG file of RGBA pixels (8 bits a channel, no filter).
function png({ data, width, height }) {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (bytes) => {
    let c = 0xffffffff;
    for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, body) => {
    const out = Buffer.alloc(12 + body.length);
    out.writeUInt32BE(body.length, 0);
    out.write(type, 4, 'latin1');
    Buffer.from(body).copy(out, 8);
    out.writeUInt32BE(crc(out.subarray(4, 8 + body.length)), 8 + body.length);
    return out;
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const raw = Buffer.alloc(height * (1 + width * 4));
  for (let y = 0; y < height; y++) Buffer.from(data.subarray(y * width * 4, (y + 1) * width * 4)).copy(raw, y * (1 + width * 4) + 1);
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

before(async () => {
  if (skip) return;
  files = mkdtempSync(join(tmpdir(), 'bmptrace-page-'));
  downloads = join(files, 'downloads');
  server = await serve(packageFolder);
  chromium = await launch();
  page = await chromium.browser.newPage();
  await page.setViewport({ width: 1200, height: 800 });
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(`${server.url}/web/index.html`);
  // Every text the status line shows, as the page shows it.
  await page.evaluate(() => {
    window.statusTexts = [];
    new MutationObserver(() => {
      if (!document.getElementById('status').hidden) window.statusTexts.push(document.getElementById('status-text').textContent);
    }).observe(document.getElementById('status'), { attributes: true, childList: true, subtree: true });
  });
  assert.deepEqual(problems, []);
});

after(async () => {
  if (skip) return;
  await chromium.close();
  await server.close();
  rmSync(files, { recursive: true, force: true });
});

// Chooses the file in the page; resolves once the page shows a result or an error.
async function choose(path) {
  await page.evaluate(() => {
    document.getElementById('result').hidden = true;
    document.getElementById('error').hidden = true;
  });
  const input = await page.$('#file');
  await input.uploadFile(path);
  // What a person sees: an element shown on the page, not only its attribute.
  await page.waitForFunction(() => document.getElementById('result').checkVisibility() ||
    document.getElementById('error').checkVisibility(), { timeout: 60000 });
  return page.evaluate(() => {
    const error = document.getElementById('error').checkVisibility();
    const result = document.getElementById('result').checkVisibility();
    if (error === result) throw new Error('the page shows both a result and an error, or neither');
    return {
      error: error ? document.getElementById('error').textContent : null,
      download: document.getElementById('download').getAttribute('download'),
    };
  });
}

// Clicks the download link; resolves to the bytes saved.
async function download(name) {
  rmSync(downloads, { recursive: true, force: true });
  await page.click('#download');
  const path = join(downloads, name);
  for (let waited = 0; !existsSync(path) || readdirSync(downloads).some((f) => f.endsWith('.crdownload')); waited += 50) {
    if (waited > 30000) throw new Error(`no download of ${name}`);
    await new Promise((r) => setTimeout(r, 50));
  }
  return readFileSync(path);
}

test('a chosen BMP file downloads as the expected output, at every depth', { skip }, async () => {
  for (const name of ['astronaut301x217-im-24.bmp', 'astronaut301x217-im-8.bmp', 'astronaut301x217-im-1.bmp',
    'astronaut301x217-im-16-565-v5.bmp']) {
    const shown = await choose(join(dataFolder, 'photos', name));
    assert.equal(shown.error, null, name);
    const edgesName = name.replace('.bmp', '-edges.bmp');
    assert.equal(shown.download, edgesName);
    assert.ok(Buffer.compare(await download(edgesName), readFileSync(join(dataFolder, 'expected', 'photos', name))) === 0, name);
  }
  await page.screenshot({ path: join(packageFolder, 'build', 'page.png') });
});

test('a dropped BMP file is traced as a chosen one', { skip }, async () => {
  const base64 = readFileSync(join(dataFolder, 'photos', 'astronaut301x217-im-32.bmp')).toString('base64');
  await page.evaluate(async (text) => {
    document.getElementById('result').hidden = true;
    const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'dropped.bmp', { type: 'image/bmp' }));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, base64);
  await page.waitForFunction(() => document.getElementById('result').checkVisibility(), { timeout: 60000 });
  assert.ok(Buffer.compare(await download('dropped-edges.bmp'),
    readFileSync(join(dataFolder, 'expected', 'photos', 'astronaut301x217-im-32.bmp'))) === 0);
});

test('a PNG is traced from its pixels: the trace of the 24-bit file of those pixels', { skip }, async () => {
  const pictures = await picturesModule();
  const bmp = pictures.make(pictures.names.findIndex((n) => n.startsWith('random-d24-101x67-')));
  const image = pixels24(bmp);
  writeFileSync(join(files, 'noise.png'), png(image));
  const shown = await choose(join(files, 'noise.png'));
  assert.equal(shown.error, null);
  const tracer = await load({ simd: false });
  assert.ok(Buffer.compare(await download('noise-edges.bmp'), tracer.trace(bmp24(image.data, image.width, image.height))) === 0);
});

test('a refused file gives its reason, and the page goes on tracing', { skip }, async () => {
  const cases = [
    [join(dataFolder, 'bmpsuite', 'g', 'pal8rle.bmp'), 'pal8rle.bmp cannot be traced: run-length encoded (RLE8) pictures are not supported.'],
    [join(dataFolder, 'bmpsuite', 'b', 'badwidth.bmp'), 'badwidth.bmp cannot be traced: invalid width -127.'],
    [join(dataFolder, 'README.md'), 'README.md cannot be traced: this browser cannot open it as a picture.'],
  ];
  for (const [path, message] of cases) assert.equal((await choose(path)).error, message);
  assert.equal((await choose(join(dataFolder, 'photos', 'astronaut301x217-im-4.bmp'))).error, null);
});

test('a large picture shows what is being traced while it runs', { skip }, async () => {
  const width = 2048;
  const rgba = new Uint8Array(width * width * 4).map((_, i) => (i * 2654435761) >>> 24);
  writeFileSync(join(files, 'large.bmp'), bmp24(rgba, width, width));
  await page.evaluate(() => { window.statusTexts = []; });
  assert.equal((await choose(join(files, 'large.bmp'))).error, null);
  const texts = await page.evaluate(() => window.statusTexts);
  assert.ok(texts.some((t) => /^(Reading|Tracing) large\.bmp/.test(t)), JSON.stringify(texts));
  assert.ok(await page.evaluate(() => !document.getElementById('status').checkVisibility()));
});
