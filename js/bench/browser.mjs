// The browser side of bench.mjs --browser: the same contenders as in Node
// (canny-edge-detector and the native library aside), interleaved.
import { load } from '../index.js';
import { opencvEdges, readyOpenCv } from './opencv.mjs';

const simd = await load({ simd: true });
const portable = await load({ simd: false });
const cv = await readyOpenCv(window.cv);

const opencvCall = (image) => opencvEdges(cv, image);

const contenders = [
  ['bmptrace edges(), WebAssembly SIMD128', (p) => simd.edges(p)],
  ['bmptrace edges(), WebAssembly portable', (p) => portable.edges(p)],
  ['OpenCV.js cvtColor + GaussianBlur + Canny', opencvCall],
];

window.runBench = async (list, rounds) => {
  const pictures = [];
  for (const { name, url, side } of list) {
    const data = new Uint8ClampedArray(await (await fetch(url)).arrayBuffer());
    pictures.push({ name, data, width: side, height: side });
  }
  // One untimed call of each on each picture first: the first calls run on a quick compile.
  for (const p of pictures) for (const [, call] of contenders) call(p);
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
