// The browser side of bench.mjs --browser: the same contenders as in Node
// (canny-edge-detector and the native library aside), interleaved.
import { load } from '../index.js';

const simd = await load({ simd: true });
const portable = await load({ simd: false });
// OpenCV.js is a thenable that resolves to itself: awaiting it, or resolving
// a promise with it, never settles. Its "then" is taken away first.
const cv = await new Promise((resolve) => {
  const m = window.cv;
  const ready = () => {
    delete m.then;
    resolve(m);
  };
  if (m.Mat) ready();
  else m.onRuntimeInitialized = ready;
});

function opencvEdges(image) {
  const source = cv.matFromImageData(image);
  const grey = new cv.Mat();
  const blurred = new cv.Mat();
  const edges = new cv.Mat();
  cv.cvtColor(source, grey, cv.COLOR_RGBA2GRAY);
  cv.GaussianBlur(grey, blurred, new cv.Size(5, 5), 1.4);
  cv.Canny(blurred, edges, 65, 80);
  const plane = edges.data.slice();
  for (const m of [source, grey, blurred, edges]) m.delete();
  return plane;
}

const contenders = [
  ['bmptrace edges(), WebAssembly SIMD128', (p) => simd.edges(p)],
  ['bmptrace edges(), WebAssembly portable', (p) => portable.edges(p)],
  ['OpenCV.js cvtColor + GaussianBlur + Canny', opencvEdges],
];

window.runBench = async (list, rounds) => {
  const pictures = [];
  for (const { name, url, side } of list) {
    const data = new Uint8ClampedArray(await (await fetch(url)).arrayBuffer());
    pictures.push({ name, data, width: side, height: side });
  }
  const times = {};
  for (let round = 0; round < rounds; round++) {
    for (const p of pictures) {
      for (let k = 0; k < contenders.length; k++) {
        const [name, call] = contenders[(k + round) % contenders.length];
        const start = performance.now();
        call(p);
        const key = `${name}|${p.name}`;
        (times[key] ||= []).push(performance.now() - start);
      }
    }
  }
  return { names: contenders.map(([name]) => name), times };
};
window.benchReady = true;
