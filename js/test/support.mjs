// What the JavaScript tests share: the repository's test data and golden
// list, the generated pictures and the golden list's hash (the native tests'
// own C++ code, compiled to WebAssembly), and small BMP helpers.
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

export const packageFolder = dirname(dirname(fileURLToPath(import.meta.url)));
export const repoFolder = dirname(packageFolder);
export const dataFolder = join(repoFolder, 'tests', 'data');
export const goldenFolder = join(repoFolder, 'tests', 'golden');

// name -> hash ("-" for no output), in the order of the file.
export function readGoldenList(file) {
  const entries = [];
  for (const line of readFileSync(join(goldenFolder, file), 'utf8').split('\n')) {
    if (line === '' || line.startsWith('#')) continue;
    const tab = line.indexOf('\t');
    if (tab > 0) entries.push([line.slice(0, tab), line.slice(tab + 1)]);
  }
  return entries;
}

function bmpFilesUnder(root) {
  const found = [];
  const walk = (folder) => {
    for (const name of readdirSync(folder)) {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (name.endsWith('.bmp')) found.push(relative(root, path).split('\\').join('/'));
    }
  };
  walk(root);
  // Sorted by bytes, as the native list is (every name is ASCII).
  return found.sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

// The bundled corpus as the golden list names it, with each input and the
// independent implementation's output where there is one.
export function corpusCases() {
  const cases = [];
  for (const corpus of ['bmpsuite', 'photos']) {
    for (const rel of bmpFilesUnder(join(dataFolder, corpus))) {
      cases.push({
        name: `${corpus}/${rel}`,
        input: join(dataFolder, corpus, rel),
        expected: join(dataFolder, 'expected', corpus, rel.split('/').join('_')),
      });
    }
  }
  return cases;
}

let pictures;
// The module of generated pictures: { names, make(index), hash(bytes) }.
export async function picturesModule() {
  if (!pictures) {
    const { default: factory } = await import('../dist/test/pictures.mjs');
    const bytes = readFileSync(join(packageFolder, 'dist', 'test', 'pictures.wasm'));
    const m = await factory({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(bytes, imports).then((r) => receive(r.instance, r.module));
        return {};
      },
    });
    const names = [];
    for (let i = 0; i < m._pictures_count(); i++) names.push(m.UTF8ToString(m._pictures_name(i)));
    pictures = {
      names,
      make(index) {
        const sizeSlot = m._malloc(4);
        const pointer = m._pictures_make(index, sizeSlot);
        const size = new Uint32Array(m.HEAPU8.buffer, sizeSlot, 1)[0];
        const bmp = m.HEAPU8.slice(pointer, pointer + size);
        m._free(pointer);
        m._free(sizeSlot);
        return bmp;
      },
      hash(bytes) {
        const pointer = m._malloc(Math.max(bytes.length, 1));
        m.HEAPU8.set(bytes, pointer);
        const text = m.UTF8ToString(m._pictures_hash(pointer, bytes.length));
        m._free(pointer);
        return text;
      },
    };
  }
  return pictures;
}

// The little-endian fields of a BMP file.
export const read16 = (b, at) => b[at] | (b[at + 1] << 8);
export const read32 = (b, at) => (b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (b[at + 3] << 24)) >>> 0;

// A 24-bit BMP file of RGBA pixels (rows top to bottom).
export function bmp24(rgba, width, height) {
  const rowBytes = Math.ceil((width * 3) / 4) * 4;
  const bmp = new Uint8Array(54 + rowBytes * height);
  const view = new DataView(bmp.buffer);
  bmp[0] = 0x42;
  bmp[1] = 0x4d;
  view.setUint32(2, bmp.length, true);
  view.setUint32(10, 54, true);
  view.setUint32(14, 40, true);
  view.setInt32(18, width, true);
  view.setInt32(22, height, true);
  view.setUint16(26, 1, true);
  view.setUint16(28, 24, true);
  view.setUint32(34, rowBytes * height, true);
  for (let y = 0; y < height; y++) {
    const row = 54 + (height - 1 - y) * rowBytes;
    for (let x = 0; x < width; x++) {
      const p = (y * width + x) * 4;
      bmp[row + x * 3] = rgba[p + 2];
      bmp[row + x * 3 + 1] = rgba[p + 1];
      bmp[row + x * 3 + 2] = rgba[p];
    }
  }
  return bmp;
}

// The pixels of a 24-bit BMP file as RGBA, rows top to bottom (alpha 255).
export function pixels24(bmp) {
  const width = read32(bmp, 18);
  const height = read32(bmp, 22);
  const offset = read32(bmp, 10);
  const rowBytes = Math.ceil((width * 3) / 4) * 4;
  const rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    const row = offset + (height - 1 - y) * rowBytes;
    for (let x = 0; x < width; x++) {
      const p = (y * width + x) * 4;
      rgba[p] = bmp[row + x * 3 + 2];
      rgba[p + 1] = bmp[row + x * 3 + 1];
      rgba[p + 2] = bmp[row + x * 3];
      rgba[p + 3] = 255;
    }
  }
  return { data: rgba, width, height };
}

// The builds this engine runs: the portable one, and SIMD128 where it can.
export async function builds(load, simdSupported) {
  const list = [['portable', await load({ simd: false })]];
  if (simdSupported()) list.push(['simd128', await load({ simd: true })]);
  return list;
}
