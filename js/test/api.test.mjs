// The package's calls: edges() against the BMP path for every pixel format,
// the errors with their codes, the limits, the version and the builds.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import {
  ArgumentError, BmptraceError, LimitError, PictureError, Status, load, simdSupported, version,
} from '../index.js';
import { bmp24, builds, dataFolder, packageFolder, picturesModule, pixels24, read32, repoFolder } from './support.mjs';

const tracers = await builds(load, simdSupported);
const pictures = await picturesModule();
const [, tracer] = tracers[0];

// The greys of a traced 24-bit BMP file, rows top to bottom.
function greys(bmp) {
  const { data, width, height } = pixels24(bmp);
  const plane = new Uint8Array(width * height);
  for (let i = 0; i < plane.length; i++) plane[i] = data[i * 4];
  return plane;
}

// Pixels in every format, from RGBA, with `pad` bytes after each row.
const kLayouts = {
  rgba: [0, 1, 2, 3], bgra: [2, 1, 0, 3], rgb: [0, 1, 2], bgr: [2, 1, 0],
};
function repack(rgba, width, height, format, pad) {
  const order = kLayouts[format];
  const stride = width * order.length + pad;
  const out = new Uint8Array(stride * height).fill(0xa5);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      order.forEach((channel, k) => { out[y * stride + x * order.length + k] = rgba[(y * width + x) * 4 + channel]; });
    }
  }
  return { data: out, stride };
}

// 24-bit pictures: generated ones of every size and a photograph.
const pictures24 = pictures.names.flatMap((name, i) => (name.startsWith('random-d24-') ? [pictures.make(i)] : []));
pictures24.push(new Uint8Array(readFileSync(join(dataFolder, 'photos', 'astronaut301x217-im-24.bmp'))));
// The photograph twice across and twice down, mirrored, and cut to a size
// whose rows edges() brings into the module's memory in several bands of
// many rows, the last one shorter.
{
  const photo = pixels24(pictures24[pictures24.length - 1]);
  const [width, height] = [2 * photo.width + 1, 2 * photo.height + 3];
  const rgba = new Uint8Array(width * height * 4);
  for (let y = 0; y < height; y++) {
    const sy = Math.min(y < photo.height ? y : 2 * photo.height - 1 - y, photo.height - 1);
    for (let x = 0; x < width; x++) {
      const sx = Math.max(0, Math.min(x < photo.width ? x : 2 * photo.width - 1 - x, photo.width - 1));
      rgba.set(photo.data.subarray((sy * photo.width + sx) * 4, (sy * photo.width + sx) * 4 + 4), (y * width + x) * 4);
    }
  }
  pictures24.push(bmp24(rgba, width, height));
}

for (const [build, t] of tracers) {
  test(`${build}: edges() of pixels gives the greys trace() writes for their 24-bit file`, () => {
    for (const bmp of pictures24) {
      const image = pixels24(bmp);
      const expected = greys(t.trace(bmp));
      const where = `${image.width} x ${image.height}`;
      assert.deepEqual(t.edges(image), expected, `rgba ${where}`);
      assert.deepEqual(t.edges({ ...image, data: new Uint8ClampedArray(image.data) }), expected, `clamped ${where}`);
      for (const format of Object.keys(kLayouts)) {
        for (const pad of [0, 3]) {
          const { data, stride } = repack(image.data, image.width, image.height, format, pad);
          const options = pad ? { format, stride } : { format };
          assert.deepEqual(t.edges({ data, width: image.width, height: image.height }, options), expected,
            `${format} +${pad} ${where}`);
        }
      }
    }
  });
}

// A picture two pixels high is all outermost frame, which keeps the
// luminance of each pixel: every one of the 2^24 colours against the literal
// formula in JavaScript's own doubles, rounded at every step, never fused.
for (const [build, t] of tracers) {
  test(`${build}: the luminance of every colour is the literal one`, () => {
    const count = 1 << 24;
    const data = new Uint8Array(count * 4);
    for (let i = 0; i < count; i++) {
      data[i * 4] = i >>> 16;
      data[i * 4 + 1] = (i >>> 8) & 255;
      data[i * 4 + 2] = i & 255;
    }
    const plane = t.edges({ data, width: count / 2, height: 2 });
    const wrong = [];
    for (let i = 0; i < count && wrong.length < 5; i++) {
      const r = i >>> 16;
      const g = (i >>> 8) & 255;
      const b = i & 255;
      const level = Math.floor((0.587 * g + 0.299 * r) + 0.114 * b);
      if (plane[i] !== level) wrong.push(`(${r}, ${g}, ${b}): ${plane[i]}, not ${level}`);
    }
    assert.deepEqual(wrong, []);
  });
}

test('grey pixels trace as the 24-bit file of those greys', () => {
  for (const bmp of pictures24.slice(-3)) {
    const { data, width, height } = pixels24(bmp);
    const grey = new Uint8Array(width * height);
    const rgba = new Uint8Array(data.length);
    for (let i = 0; i < grey.length; i++) {
      grey[i] = (data[i * 4] * 7 + data[i * 4 + 1] * 3) % 256;
      rgba.set([grey[i], grey[i], grey[i], 255], i * 4);
    }
    const expected = greys(tracer.trace(bmp24(rgba, width, height)));
    assert.deepEqual(tracer.edges({ data: grey, width, height }, { format: 'grey' }), expected);
    assert.deepEqual(tracer.edges({ data: grey, width, height }, { format: 'gray' }), expected);
  }
});

// A 24-bit file of 4 x 3 pixels with one header field changed.
function withField(offset, bytes, value) {
  const bmp = bmp24(new Uint8Array(4 * 3 * 4), 4, 3);
  const view = new DataView(bmp.buffer);
  if (bytes === 2) view.setUint16(offset, value, true);
  else view.setInt32(offset, value, true);
  return bmp;
}

const image = { data: new Uint8Array(8 * 6 * 4), width: 8, height: 6 };
const kFailures = [
  ['not a BMP file', () => tracer.trace(new Uint8Array([0x50, 0x4e, 0x47, 1, 2, 3])), PictureError, Status.NOT_BMP, 'not a BMP file'],
  ['header cut short', () => tracer.trace(new Uint8Array([0x42, 0x4d, 0, 0])), PictureError, Status.HEADER_CUT_SHORT, 'header cut short'],
  ['negative width', () => tracer.trace(withField(18, 4, -127)), PictureError, Status.INVALID_WIDTH, 'invalid width -127'],
  ['top-down', () => tracer.trace(withField(22, 4, -3)), PictureError, Status.TOP_DOWN, 'top-down pictures are not supported'],
  ['bit count 2', () => tracer.trace(withField(28, 2, 2)), PictureError, Status.UNSUPPORTED_BIT_COUNT, 'unsupported bit count 2'],
  ['RLE8', () => tracer.trace(readFileSync(join(dataFolder, 'bmpsuite', 'g', 'pal8rle.bmp'))), PictureError,
    Status.UNSUPPORTED_COMPRESSION, 'run-length encoded (RLE8) pictures are not supported'],
  ['no bytes', () => tracer.trace(new Uint8Array(0)), ArgumentError, Status.INVALID_SIZE, undefined],
  ['null', () => tracer.trace(null), ArgumentError, Status.NULL_ARGUMENT, undefined],
  ['a string', () => tracer.trace('BM'), ArgumentError, Status.INVALID_ARGUMENT, undefined],
  ['width 0', () => tracer.edges({ ...image, width: 0 }), ArgumentError, Status.INVALID_SIZE, 'invalid size: width 0'],
  ['height 2.5', () => tracer.edges({ ...image, height: 2.5 }), ArgumentError, Status.INVALID_SIZE, 'invalid size: height 2.5'],
  ['no data', () => tracer.edges({ width: 8, height: 6 }), ArgumentError, Status.NULL_ARGUMENT, undefined],
  ['short data', () => tracer.edges({ ...image, height: 7 }), ArgumentError, Status.BUFFER_TOO_SMALL,
    'buffer too small: the data holds 192 bytes, the picture 224'],
  ['short stride', () => tracer.edges(image, { stride: 31 }), ArgumentError, Status.STRIDE_TOO_SMALL, undefined],
  ['unknown format', () => tracer.edges(image, { format: 'cmyk' }), ArgumentError, Status.INVALID_FORMAT,
    'unknown pixel format: format cmyk'],
  ['too many pixels', () => { tracer.setLimits({ maxPixels: 47 }); tracer.edges(image); }, LimitError,
    Status.TOO_MANY_PIXELS, undefined],
  ['memory limit', () => { tracer.setLimits({ maxMemory: 1000 }); tracer.trace(readFileSync(join(dataFolder, 'photos', 'astronaut301x217-im-24.bmp'))); },
    LimitError, Status.MEMORY_LIMIT, undefined],
  ['a negative limit', () => tracer.setLimits({ maxPixels: -1 }), ArgumentError, Status.INVALID_ARGUMENT, undefined],
  ['a fractional limit', () => tracer.setLimits({ maxMemory: 1.5 }), ArgumentError, Status.INVALID_ARGUMENT, undefined],
];

test('each failure throws its subclass with the status code, the reason and the details', () => {
  for (const [what, call, Kind, code, message] of kFailures) {
    tracer.setLimits({ maxPixels: 0, maxMemory: 0 });
    assert.throws(call, (error) => {
      assert.ok(error instanceof Kind && error instanceof BmptraceError && error instanceof Error, what);
      assert.equal(error.name, Kind.name, what);
      assert.equal(error.code, code, what);
      assert.equal(typeof error.reason, 'string', what);
      assert.ok(error.message.length > 0, what);
      if (message !== undefined) assert.equal(error.message, message, what);
      return true;
    }, what);
  }
  tracer.setLimits({ maxPixels: 268435456, maxMemory: 4294967296 });
});

test('limits: kept until changed, 0 for none, a picture within them traced', async () => {
  const t = await load({ simd: false, maxPixels: 48 });
  assert.deepEqual(t.limits, { maxPixels: 48, maxMemory: 4294967296 });
  assert.equal(t.edges(image).length, 48);
  t.setLimits({ maxMemory: 0 });
  assert.deepEqual(t.limits, { maxPixels: 48, maxMemory: 0 });
  assert.throws(() => t.edges({ ...image, data: new Uint8Array(49 * 4), width: 49, height: 1 }), LimitError);
  t.setLimits({ maxPixels: 0 });
  assert.equal(t.edges({ ...image, data: new Uint8Array(49 * 4), width: 49, height: 1 }).length, 49);
});

test('a disposed tracer refuses every call; a failed call leaves the tracer usable', async () => {
  const t = await load({ simd: false });
  const bmp = pictures24[0];
  const expected = t.trace(bmp);
  assert.throws(() => t.trace(new Uint8Array(3)), PictureError);
  assert.deepEqual(t.trace(bmp), expected);
  t.dispose();
  t.dispose();
  assert.throws(() => t.trace(bmp), ArgumentError);
  assert.throws(() => t.edges(image), ArgumentError);
});

test('the version is the library header\'s and the package\'s', () => {
  const header = readFileSync(join(repoFolder, 'include', 'bmptrace.h'), 'utf8');
  const fromHeader = header.match(/#define BMPTRACE_VERSION_STRING "([0-9.]+)"/)[1];
  const pkg = JSON.parse(readFileSync(join(packageFolder, 'package.json'), 'utf8'));
  assert.equal(version, fromHeader);
  assert.equal(pkg.version, fromHeader);
  assert.equal(tracer.version, fromHeader);
});

test('a module that cannot be loaded rejects load() with a BmptraceError', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'bmptrace-nodist-'));
  try {
    copyFileSync(join(packageFolder, 'index.js'), join(folder, 'index.js'));
    const { load: loadWithout, BmptraceError: ErrorWithout, Status: StatusWithout } = await import(join(folder, 'index.js'));
    await assert.rejects(loadWithout({ simd: false }), (error) => error instanceof ErrorWithout &&
      error.code === StatusWithout.CANNOT_OPEN && /cannot load the WebAssembly module/.test(error.message));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('load() takes each build on request and refuses an unknown choice', async () => {
  assert.equal((await load({ simd: false })).simd, false);
  assert.equal((await load()).simd, simdSupported());
  await assert.rejects(load({ simd: 'yes' }), ArgumentError);
});

// The instructions of each build: vectors only in the SIMD128 one, and in
// neither a relaxed or fused instruction, whose results may differ between engines.
const noDisassembler = !existsSync('/usr/bin/wasm-dis') && 'no wasm-dis (binaryen, which emscripten brings)';
if (noDisassembler && process.env.BMPTRACE_NO_SKIP) throw new Error(noDisassembler);
test('the portable build has no vector instruction, neither build a relaxed or fused one', { skip: noDisassembler }, () => {
  const text = (name) => execFileSync('wasm-dis', [join(packageFolder, 'dist', name)], { maxBuffer: 1 << 28 }).toString();
  const portable = text('bmptrace.wasm');
  const simd = text('bmptrace-simd.wasm');
  assert.doesNotMatch(portable, /v128|i8x16|i16x8|i32x4|f32x4|f64x2/);
  assert.match(simd, /i16x8|i32x4/);
  for (const code of [portable, simd]) assert.doesNotMatch(code, /relaxed|fma|fms|madd/);
});
