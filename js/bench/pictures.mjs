// The benchmark's pictures as RGBA pixels: a photograph (bench/data's
// astronaut, scaled up bilinearly) and the edge-dense mosaic of the native
// benchmark (bench/mosaic.cpp: the photographs at their own resolution in
// bands as high as the lowest, each tile chosen, mirrored and cut by the same
// pseudo-random sequence).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { pixels24, repoFolder } from '../test/support.mjs';

const photo = (path) => pixels24(new Uint8Array(readFileSync(join(repoFolder, path))));

export function photograph(side) {
  const source = photo('bench/data/astronaut-pil-24.bmp');
  const data = new Uint8Array(side * side * 4);
  const scaleX = source.width / side;
  const scaleY = source.height / side;
  for (let y = 0; y < side; y++) {
    const fy = Math.max(0, (y + 0.5) * scaleY - 0.5);
    const y0 = Math.min(Math.floor(fy), source.height - 1);
    const y1 = Math.min(y0 + 1, source.height - 1);
    const wy = fy - y0;
    for (let x = 0; x < side; x++) {
      const fx = Math.max(0, (x + 0.5) * scaleX - 0.5);
      const x0 = Math.min(Math.floor(fx), source.width - 1);
      const x1 = Math.min(x0 + 1, source.width - 1);
      const wx = fx - x0;
      for (let c = 0; c < 3; c++) {
        const at = (xx, yy) => source.data[(yy * source.width + xx) * 4 + c];
        const top = at(x0, y0) * (1 - wx) + at(x1, y0) * wx;
        const bottom = at(x0, y1) * (1 - wx) + at(x1, y1) * wx;
        data[(y * side + x) * 4 + c] = Math.round(top * (1 - wy) + bottom * wy);
      }
      data[(y * side + x) * 4 + 3] = 255;
    }
  }
  return { data, width: side, height: side };
}

export function mosaic(side) {
  const photos = ['bench/data/astronaut-pil-24.bmp', 'bench/data/camera-im-24.bmp', 'examples/chelsea.bmp',
    'tests/data/photos/astronaut301x217-im-24.bmp'].map(photo);
  const data = new Uint8Array(side * side * 4);
  let seed = 12345;
  const next = () => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return seed >>> 16;
  };
  const band = Math.min(...photos.map((p) => p.height));
  for (let top = 0; top < side; top += band) {
    for (let left = 0; left < side;) {
      const p = photos[next() % photos.length];
      const mirrored = next() % 2 === 1;
      const offset = next() % (p.height - band + 1);
      for (let y = 0; y < band && top + y < side; y++) {
        for (let x = 0; x < p.width && left + x < side; x++) {
          const from = ((offset + y) * p.width + (mirrored ? p.width - 1 - x : x)) * 4;
          data.set(p.data.subarray(from, from + 4), ((top + y) * side + left + x) * 4);
        }
      }
      left += p.width;
    }
  }
  return { data, width: side, height: side };
}
