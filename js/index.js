// bmptrace for JavaScript: the library compiled to WebAssembly, the same
// bytes as the native build, in Node, in browsers and in Web Workers.
//
//   import { load } from 'bmptrace';
//   const tracer = await load();
//   const edgesBmp = tracer.trace(bmpBytes);                 // a BMP file to a BMP file
//   const plane = tracer.edges(imageData);                   // RGBA pixels to width × height greys

/** The package version: that of the library inside it. */
export const version = '1.1.0';

/** The library's status codes by name (include/bmptrace.h). */
export const Status = Object.freeze({
  OK: 0,
  CANNOT_OPEN: 1,
  NOT_BMP: 2,
  HEADER_CUT_SHORT: 3,
  UNSUPPORTED_COMPRESSION: 4,
  BIT_FIELDS_DEPTH: 5,
  UNSUPPORTED_BIT_COUNT: 6,
  INVALID_WIDTH: 7,
  TOP_DOWN: 8,
  INVALID_HEIGHT: 9,
  OUT_OF_MEMORY: 10,
  PICTURE_TOO_LARGE: 11,
  CANNOT_WRITE: 12,
  PATH_TOO_LONG: 13,
  NULL_ARGUMENT: 14,
  INVALID_SIZE: 15,
  STRIDE_TOO_SMALL: 16,
  BUFFER_TOO_SMALL: 17,
  SIZE_OVERFLOW: 18,
  INVALID_FORMAT: 19,
  INVALID_PATH: 20,
  CANNOT_READ: 21,
  TOO_MANY_PIXELS: 22,
  MEMORY_LIMIT: 23,
  OUTPUT_EXISTS: 24,
  SAME_FILE: 25,
  INVALID_ARGUMENT: 26,
});

/**
 * Every failure of a tracer: `code` is the library's status (a number of
 * Status), `reason` what that status means ("not a BMP file"), `message` the
 * reason with its details ("invalid width -127").
 */
export class BmptraceError extends Error {
  constructor(code, reason, message) {
    super(message || reason);
    this.name = new.target.name;
    this.code = code;
    this.reason = reason;
  }
}
/** The picture is refused: not a BMP file, a kind of BMP file not supported, bad sizes. */
export class PictureError extends BmptraceError {}
/** The trace would pass the tracer's limits, or needs more memory than there is. */
export class LimitError extends BmptraceError {}
/** A call's argument is wrong: not bytes, a bad size, stride or format. */
export class ArgumentError extends BmptraceError {}

const kLimitCodes = new Set([Status.OUT_OF_MEMORY, Status.TOO_MANY_PIXELS, Status.MEMORY_LIMIT]);
const kArgumentCodes = new Set([
  Status.NULL_ARGUMENT, Status.INVALID_SIZE, Status.STRIDE_TOO_SMALL, Status.BUFFER_TOO_SMALL,
  Status.SIZE_OVERFLOW, Status.INVALID_FORMAT, Status.INVALID_ARGUMENT,
]);

function errorFor(code, reason, message) {
  const Kind = kLimitCodes.has(code) ? LimitError : kArgumentCodes.has(code) ? ArgumentError : PictureError;
  return new Kind(code, reason, message);
}

// Pixel formats of edges(): the library's code and the bytes of one pixel.
const kFormats = {
  rgba: [4, 4], bgra: [5, 4], rgb: [2, 3], bgr: [3, 3], grey: [1, 1], gray: [1, 1],
};

// A module that validates only where the engine has WebAssembly SIMD128 (one
// function that makes an i8x16 splat).
const kSimdProbe = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11,
]);

/** Whether this engine runs WebAssembly SIMD128, so that load() takes that build. */
export function simdSupported() {
  try {
    return WebAssembly.validate(kSimdProbe);
  } catch {
    return false;
  }
}

const isNode = typeof process === 'object' && process !== null && typeof process.versions?.node === 'string' &&
  typeof window === 'undefined';

async function fileBytes(url) {
  if (isNode && url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url.href}: ${response.status} ${response.statusText}`);
  return new Uint8Array(await response.arrayBuffer());
}

// Each build's module is instantiated once and shared by its tracers.
const modules = new Map();

function instantiate(simd) {
  if (!modules.has(simd)) {
    const name = simd ? 'bmptrace-simd' : 'bmptrace';
    const pending = (async () => {
      const [{ default: factory }, bytes] = await Promise.all([
        import(`./dist/${name}.mjs`),
        fileBytes(new URL(`./dist/${name}.wasm`, import.meta.url)),
      ]);
      // The module is handed its bytes, so that the loader neither looks for
      // its file nor takes a network path that Node's fetch lacks.
      return factory({
        instantiateWasm(imports, receive) {
          WebAssembly.instantiate(bytes, imports).then((result) => receive(result.instance, result.module));
          return {};
        },
      });
    })();
    pending.catch(() => modules.delete(simd));
    modules.set(simd, pending);
  }
  return modules.get(simd);
}

function asBytes(value, what) {
  if (value instanceof Uint8Array || value instanceof Uint8ClampedArray) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  const code = value === null || value === undefined ? Status.NULL_ARGUMENT : Status.INVALID_ARGUMENT;
  return { error: [code, `${what} is not a Uint8Array, ArrayBuffer or typed array`] };
}

// `size` bytes of the module's memory from `pointer`, in an array of their
// own. (A new array filled with set() is several times faster for large
// blocks than slice() in Node 20.)
function copyOut(module, pointer, size) {
  const bytes = new Uint8Array(size);
  bytes.set(module.HEAPU8.subarray(pointer, pointer + size));
  return bytes;
}

// The bytes of pixel rows edges() brings into the module's memory at a time:
// a band that stays in the processor's cache while its luminance is taken.
const kBandBytes = 256 * 1024;

function releaseBlocks(module, blocks) {
  if (blocks.band !== 0) module._free(blocks.band);
  blocks.band = 0;
  blocks.bandSize = 0;
}

const released = new FinalizationRegistry(({ module, handle, blocks }) => {
  releaseBlocks(module, blocks);
  module._bmptrace_destroy(handle);
});

/** A tracer: the working state of traces, reused from one to the next. One per thread (each Worker its own). */
export class Tracer {
  #module;
  #handle;
  // Blocks of the module's memory kept from call to call (edges()'s band).
  #blocks = { band: 0, bandSize: 0 };

  constructor(module, simd) {
    this.#module = module;
    this.#handle = module._bmptrace_create();
    if (this.#handle === 0) throw this.#error(Status.OUT_OF_MEMORY);
    /** Whether this tracer runs the SIMD128 build. The bytes are the same either way. */
    this.simd = simd;
    released.register(this, { module, handle: this.#handle, blocks: this.#blocks }, this);
  }

  /** The library's version, "1.1.0". */
  get version() {
    return this.#module.UTF8ToString(this.#module._bmptrace_version());
  }

  #live() {
    if (this.#handle === 0) throw this.#error(Status.INVALID_ARGUMENT, 'the tracer has been disposed of');
    return this.#handle;
  }

  #error(code, details) {
    const module = this.#module;
    const reason = module.UTF8ToString(module._bmptrace_strerror(code));
    let message = details ? `${reason}: ${details}` : reason;
    if (details === undefined && this.#handle !== 0) message = module.UTF8ToString(module._bmptrace_message(this.#handle));
    return errorFor(code, reason, message);
  }

  #check(status) {
    if (status !== Status.OK) throw this.#error(status);
  }

  // `size` bytes of the module's memory, or an error: the memory cannot grow.
  #allocate(size) {
    const pointer = this.#module._malloc(Math.max(size, 1));
    if (pointer === 0) throw this.#error(Status.OUT_OF_MEMORY, `${size} bytes of WebAssembly memory`);
    return pointer;
  }

  /**
   * Limits of this tracer's traces, so that a file from a stranger cannot take
   * the page: a picture of more than maxPixels pixels is refused (LimitError,
   * Status.TOO_MANY_PIXELS), and one whose trace would hold more than
   * maxMemory bytes at once (Status.MEMORY_LIMIT), from its header, before
   * any pixel memory is taken. 0 means no limit; a value left out keeps its
   * setting. A new tracer has 268435456 pixels and 4 GiB, the most a
   * WebAssembly memory holds.
   */
  setLimits({ maxPixels = this.#limits.maxPixels, maxMemory = this.#limits.maxMemory } = {}) {
    this.#check(this.#module._bmptrace_js_set_limits(this.#live(), maxPixels, maxMemory));
    this.#limits = { maxPixels, maxMemory };
  }

  #limits = { maxPixels: 268435456, maxMemory: 4294967296 };

  /** The limits set now: { maxPixels, maxMemory }. */
  get limits() {
    return { ...this.#limits };
  }

  /**
   * Traces a BMP file held in memory: the edge drawing as a BMP file of the
   * same size and depth, byte for byte what the native library writes.
   * Throws a BmptraceError subclass for a file it refuses.
   */
  trace(bmp) {
    const handle = this.#live();
    const input = asBytes(bmp, 'the BMP file');
    if (input.error) throw this.#error(...input.error);
    const module = this.#module;
    const inPointer = this.#allocate(input.length);
    const outSlots = this.#allocate(8);
    try {
      module.HEAPU8.set(input, inPointer);
      const status = module._bmptrace_trace_memory(handle, inPointer, input.length, outSlots, outSlots + 4);
      this.#check(status);
      const words = new Uint32Array(module.HEAPU8.buffer, outSlots, 2);
      const [outPointer, outSize] = words;
      const output = copyOut(module, outPointer, outSize);
      module._bmptrace_free(outPointer);
      return output;
    } finally {
      module._free(outSlots);
      module._free(inPointer);
    }
  }

  /**
   * Traces pixels, ImageData or any { data, width, height }: by default 4
   * bytes a pixel, red, green, blue, alpha (ignored), rows top to bottom;
   * options.format 'rgb', 'bgr', 'bgra' or 'grey' for others, options.stride
   * for rows further apart than width pixels. Returns the width × height
   * plane of greys, rows top to bottom: 0 an edge, 255 none, the luminance on
   * the outermost pixels; the greys the BMP path writes for a 24-bit file of
   * these pixels.
   */
  edges(image, options = {}) {
    const handle = this.#live();
    if (image === null || typeof image !== 'object') throw this.#error(Status.NULL_ARGUMENT, 'no picture');
    const { width, height } = image;
    const format = options.format ?? 'rgba';
    const formatEntry = Object.hasOwn(kFormats, format) ? kFormats[format] : undefined;
    if (formatEntry === undefined) throw this.#error(Status.INVALID_FORMAT, `format ${String(format)}`);
    const [formatCode, pixelBytes] = formatEntry;
    for (const [name, value] of [['width', width], ['height', height]]) {
      if (!Number.isInteger(value) || value <= 0 || value > 0x7fffffff) {
        throw this.#error(Status.INVALID_SIZE, `${name} ${String(value)}`);
      }
    }
    const data = asBytes(image.data, 'the pixel data');
    if (data.error) throw this.#error(...data.error);
    const stride = options.stride ?? width * pixelBytes;
    if (!Number.isInteger(stride) || stride < width * pixelBytes) {
      throw this.#error(Status.STRIDE_TOO_SMALL, `stride ${String(stride)} for ${width} pixels of ${pixelBytes} bytes`);
    }
    const needed = stride * (height - 1) + width * pixelBytes;
    if (!Number.isSafeInteger(needed) || needed > 0xffffffff) {
      throw this.#error(Status.SIZE_OVERFLOW, `${width} x ${height} pixels`);
    }
    if (data.length < needed) {
      throw this.#error(Status.BUFFER_TOO_SMALL, `the data holds ${data.length} bytes, the picture ${needed}`);
    }
    // The pixels come into the module's memory a band of rows at a time,
    // into the tracer's band block, which its luminance reads while the band
    // is in the cache.
    const module = this.#module;
    const rowBytes = width * pixelBytes;
    const bandRows = Math.max(1, Math.min(height, Math.floor(kBandBytes / rowBytes)));
    const band = this.#band(rowBytes * bandRows);
    const outPointer = this.#allocate(width * height);
    module.fetchPixelRows = (first, count) => {
      const heap = module.HEAPU8;
      if (stride === rowBytes) {
        heap.set(data.subarray(first * stride, (first + count) * stride), band);
        return;
      }
      for (let i = 0; i < count; i++) {
        const from = (first + i) * stride;
        heap.set(data.subarray(from, from + rowBytes), band + i * rowBytes);
      }
    };
    try {
      this.#check(module._bmptrace_js_trace_pixel_bands(handle, band, width, height, rowBytes, formatCode, bandRows,
        outPointer));
      return copyOut(module, outPointer, width * height);
    } finally {
      delete module.fetchPixelRows;
      module._free(outPointer);
    }
  }

  // The tracer's band block, of at least `size` bytes, kept from call to call.
  #band(size) {
    const blocks = this.#blocks;
    if (blocks.bandSize < size) {
      if (blocks.band !== 0) this.#module._free(blocks.band);
      blocks.band = 0;
      blocks.bandSize = 0;
      blocks.band = this.#allocate(size);
      blocks.bandSize = size;
    }
    return blocks.band;
  }

  /** Releases the tracer's memory at once (otherwise when it is collected). */
  dispose() {
    if (this.#handle !== 0) {
      released.unregister(this);
      releaseBlocks(this.#module, this.#blocks);
      this.#module._bmptrace_destroy(this.#handle);
      this.#handle = 0;
    }
  }
}

/**
 * Loads the WebAssembly module (once per page, process or Worker) and
 * resolves to a new tracer. options.simd: 'auto' (the default: SIMD128 where
 * the engine has it), true or false; options.maxPixels and options.maxMemory
 * set the tracer's limits.
 */
export async function load(options = {}) {
  const choice = options.simd ?? 'auto';
  if (choice !== 'auto' && choice !== true && choice !== false) {
    throw new ArgumentError(Status.INVALID_ARGUMENT, 'invalid argument', `simd ${String(choice)}`);
  }
  const simd = choice === 'auto' ? simdSupported() : choice;
  if (simd && !simdSupported()) {
    throw new ArgumentError(Status.INVALID_ARGUMENT, 'invalid argument',
      'this engine has no WebAssembly SIMD128');
  }
  let module;
  try {
    module = await instantiate(simd);
  } catch (error) {
    throw new BmptraceError(Status.CANNOT_OPEN, 'cannot open', `cannot load the WebAssembly module: ${error.message}`);
  }
  const tracer = new Tracer(module, simd);
  if (options.maxPixels !== undefined || options.maxMemory !== undefined) {
    tracer.setLimits({ maxPixels: options.maxPixels, maxMemory: options.maxMemory });
  }
  return tracer;
}
