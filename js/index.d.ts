// Types of the bmptrace package (index.js).

/** The package version: that of the library inside it. */
export const version: string;

/** The library's status codes by name. */
export const Status: Readonly<{
  OK: 0; CANNOT_OPEN: 1; NOT_BMP: 2; HEADER_CUT_SHORT: 3; UNSUPPORTED_COMPRESSION: 4; BIT_FIELDS_DEPTH: 5;
  UNSUPPORTED_BIT_COUNT: 6; INVALID_WIDTH: 7; TOP_DOWN: 8; INVALID_HEIGHT: 9; OUT_OF_MEMORY: 10;
  PICTURE_TOO_LARGE: 11; CANNOT_WRITE: 12; PATH_TOO_LONG: 13; NULL_ARGUMENT: 14; INVALID_SIZE: 15;
  STRIDE_TOO_SMALL: 16; BUFFER_TOO_SMALL: 17; SIZE_OVERFLOW: 18; INVALID_FORMAT: 19; INVALID_PATH: 20;
  CANNOT_READ: 21; TOO_MANY_PIXELS: 22; MEMORY_LIMIT: 23; OUTPUT_EXISTS: 24; SAME_FILE: 25; INVALID_ARGUMENT: 26;
}>;

/** Every failure of a tracer. */
export class BmptraceError extends Error {
  /** The library's status (a value of Status). */
  readonly code: number;
  /** What that status means ("not a BMP file"); `message` adds the details ("invalid width -127"). */
  readonly reason: string;
}
/** The picture is refused: not a BMP file, a kind of BMP file not supported, bad sizes. */
export class PictureError extends BmptraceError {}
/** The trace would pass the tracer's limits, or needs more memory than there is. */
export class LimitError extends BmptraceError {}
/** A call's argument is wrong: not bytes, a bad size, stride or format. */
export class ArgumentError extends BmptraceError {}

/** The bytes of one pixel: red, green, blue (and alpha, ignored) in this order, or one grey. */
export type PixelFormat = 'rgba' | 'bgra' | 'rgb' | 'bgr' | 'grey' | 'gray';

/** Pixels, rows top to bottom: ImageData or any object of this shape. */
export interface Pixels {
  data: Uint8Array | Uint8ClampedArray | ArrayBuffer | ArrayBufferView;
  width: number;
  height: number;
}

export interface EdgesOptions {
  /** 'rgba' unless given. */
  format?: PixelFormat;
  /** Bytes from one row's start to the next; width × the pixel's bytes unless given. */
  stride?: number;
}

export interface Limits {
  /** The most pixels (width × height) of a picture; 0 for no limit. */
  maxPixels: number;
  /** The most bytes one trace may hold at once; 0 for no limit. */
  maxMemory: number;
}

export interface LoadOptions extends Partial<Limits> {
  /** 'auto' (the default: SIMD128 where the engine has it), true or false. The bytes are the same. */
  simd?: 'auto' | boolean;
}

export class Tracer {
  private constructor();
  /** Whether this tracer runs the SIMD128 build. */
  readonly simd: boolean;
  /** The library's version. */
  readonly version: string;
  /** The limits set now. */
  readonly limits: Limits;
  /** Sets the limits; one left out keeps its setting. */
  setLimits(limits: Partial<Limits>): void;
  /** A BMP file's edge drawing: a BMP file of the same size and depth, byte for byte the native library's. */
  trace(bmp: Uint8Array | ArrayBuffer | ArrayBufferView): Uint8Array;
  /**
   * The width × height plane of greys of the pixels' edges, rows top to bottom: 0 an edge, 255 none,
   * the luminance on the outermost pixels (the greys the BMP path writes for a 24-bit file of these pixels).
   */
  edges(image: Pixels, options?: EdgesOptions): Uint8Array;
  /** Releases the tracer's memory at once. */
  dispose(): void;
}

/** Whether this engine runs WebAssembly SIMD128. */
export function simdSupported(): boolean;

/**
 * Loads the WebAssembly module (once per page, process or Worker) and resolves to a new tracer; rejects
 * with a BmptraceError of Status.CANNOT_OPEN when the module cannot be loaded.
 */
export function load(options?: LoadOptions): Promise<Tracer>;
