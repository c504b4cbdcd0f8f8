// edges() beside OpenCV.js (cvtColor, GaussianBlur 5 × 5, Canny 65/80), the
// canny-edge-detector package and the native library, on a photograph and
// the edge-dense mosaic, in one Node process, interleaved round by round;
// with --browser the same in headless Chromium. Prints Markdown tables.
// In Node each timed call follows a full garbage collection.
//
//   node bench/bench.mjs [--rounds 9] [--slow-rounds 3] [--sizes 2048,4096] [--browser] [--baseline folder]
//
// --baseline takes another copy of this package (its index.js and dist/, say
// of an earlier commit) and times its SIMD128 edges() beside this one's in
// Node, in the same rounds.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';

import { load } from '../index.js';
import { opencvEdges, readyOpenCv } from './opencv.mjs';
import { packageFolder, repoFolder } from '../test/support.mjs';
import { mosaic, photograph } from './pictures.mjs';

const option = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? process.argv[at + 1] : fallback;
};
const rounds = Number(option('rounds', 9));
const slowRounds = Number(option('slow-rounds', 3));
const sizes = option('sizes', '2048,4096').split(',').map(Number);
const browser = process.argv.includes('--browser');
const baselineFolder = option('baseline', null);
const folder = join(packageFolder, 'build', 'bench');
mkdirSync(folder, { recursive: true });

const require = createRequire(import.meta.url);
const cv = await readyOpenCv(require('@techstark/opencv-js'));
const { Image } = require('image-js');
const cannyEdgeDetector = require('canny-edge-detector');

const opencvCall = (image) => opencvEdges(cv, image);

// A full garbage collection before each timed call, outside its time, so
// that no contender pays for the garbage another left (canny-edge-detector
// leaves hundreds of megabytes of it at 4096²).
setFlagsFromString('--expose-gc');
const collectGarbage = runInNewContext('gc');

function cannyPackageEdges(image) {
  const grey = new Image(image.width, image.height, image.data, { kind: 'RGBA' }).grey();
  return cannyEdgeDetector(grey, { lowThreshold: 65, highThreshold: 80, gaussianBlur: 1.4 }).data;
}

// The native library, a program of its own per call (it times itself).
let native = null;
const library = join(repoFolder, 'build', 'src');
if (existsSync(join(library, 'libbmptrace.so'))) {
  const program = join(folder, 'native_edges');
  execFileSync('cc', ['-std=c11', '-O2', join(packageFolder, 'bench', 'native_edges.c'), `-I${join(repoFolder, 'include')}`,
    `-L${library}`, '-lbmptrace', `-Wl,-rpath,${library}`, '-o', program]);
  native = (picture, out) => Number(execFileSync(program, [picture.file, String(picture.width), String(picture.height), '1',
    ...(out ? [out] : [])]).toString().trim());
} else {
  console.error(`no ${library}/libbmptrace.so (the README's test build): the native library is left out`);
}

const simd = await load({ simd: true });
const portable = await load({ simd: false });
const pictures = [];
for (const side of sizes) {
  for (const [kind, make] of [['photograph', photograph], ['mosaic', mosaic]]) {
    const image = make(side);
    const file = join(folder, `${kind}-${side}.rgba`);
    writeFileSync(file, image.data);
    pictures.push({ name: `${kind} ${side}²`, kind, side, file, ...image });
  }
}

// The three builds of the library give the same plane.
for (const p of pictures) {
  const a = simd.edges(p);
  if (Buffer.compare(Buffer.from(a), Buffer.from(portable.edges(p))) !== 0) throw new Error(`${p.name}: builds differ`);
  if (native) {
    native(p, join(folder, 'native.edges'));
    if (Buffer.compare(Buffer.from(a), readFileSync(join(folder, 'native.edges'))) !== 0) throw new Error(`${p.name}: native differs`);
  }
}

const contenders = [
  ['bmptrace edges(), WebAssembly SIMD128', (p) => simd.edges(p)],
  ['bmptrace edges(), WebAssembly portable', (p) => portable.edges(p)],
  ['OpenCV.js cvtColor + GaussianBlur + Canny', opencvCall],
  ['canny-edge-detector (image-js)', cannyPackageEdges, slowRounds],
];
if (native) contenders.push(['bmptrace native (x86-64, one thread)', null]);
if (baselineFolder !== null) {
  const { pathToFileURL } = await import('node:url');
  const { load: loadBaseline } = await import(pathToFileURL(join(baselineFolder, 'index.js')).href);
  const baseline = await loadBaseline({ simd: true });
  for (const p of pictures) {
    if (Buffer.compare(Buffer.from(baseline.edges(p)), Buffer.from(simd.edges(p))) !== 0) throw new Error(`${p.name}: baseline differs`);
  }
  contenders.push(['bmptrace edges(), WebAssembly SIMD128, baseline', (p) => baseline.edges(p)]);
}

// One untimed call of each on each picture first: the engines compile
// WebAssembly in tiers, the first calls on a quick compile.
for (const p of pictures) for (const [, call, most] of contenders) if (call !== null && most === undefined) call(p);

const times = new Map();
const timeOf = (name, picture) => `${name}|${picture.name}`;
for (let round = 0; round < rounds; round++) {
  for (const p of pictures) {
    // Each round starts with another contender, so that none always follows the same one.
    for (let k = 0; k < contenders.length; k++) {
      const [name, call, most] = contenders[(k + round) % contenders.length];
      if (most !== undefined && round >= most) continue;
      let ms;
      if (call === null) {
        ms = native(p);
      } else {
        collectGarbage();
        const start = performance.now();
        call(p);
        ms = performance.now() - start;
      }
      const key = timeOf(name, p);
      times.set(key, [...(times.get(key) || []), ms]);
    }
  }
  process.stderr.write(`round ${round + 1} of ${rounds}\n`);
}

const median = (list) => {
  const s = [...list].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
function table(title, names, timesOf, reference) {
  console.log(`### ${title}\n`);
  console.log('| Picture | Contender | median ms | min–max ms | runs | × OpenCV.js (medians) |');
  console.log('|---|---|---|---|---|---|');
  for (const p of pictures) {
    const base = median(timesOf(reference, p));
    for (const name of names) {
      const list = timesOf(name, p);
      if (!list || list.length === 0) continue;
      const m = median(list);
      console.log(`| ${p.name} | ${name} | ${m.toFixed(1)} | ${Math.min(...list).toFixed(1)}–${Math.max(...list).toFixed(1)} | ${list.length} | ${(m / base).toFixed(2)} |`);
    }
  }
  console.log('');
}

console.log(`Node ${process.version}, ${cpus()[0].model}, load average ${loadavg().map((l) => l.toFixed(1)).join(' ')} at the end\n`);
table('Node', contenders.map(([name]) => name), (name, p) => times.get(timeOf(name, p)), contenders[2][0]);

if (browser) {
  const { launch, serve } = await import('../test/browser.mjs');
  const server = await serve(packageFolder);
  const chromium = await launch();
  try {
    const page = await chromium.browser.newPage();
    page.on('console', (message) => process.stderr.write(`page: ${message.text()}\n`));
    await page.goto(`${server.url}/bench/browser.html`);
    await page.waitForFunction(() => window.benchReady === true, { timeout: 120000 });
    const list = pictures.map(({ name, kind, side }) => ({ name, url: `/build/bench/${kind}-${side}.rgba`, side }));
    const result = await page.evaluate((l, r) => window.runBench(l, r), list, rounds);
    const version = await chromium.browser.version();
    console.log(`Chromium ${version} (headless)\n`);
    table('Chromium', result.names, (name, p) => result.times[`${name}|${p.name}`], result.names[2]);
  } finally {
    await chromium.close();
    await server.close();
  }
}
