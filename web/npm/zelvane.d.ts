// The calls of zelvane.js (web/zelvane.js in the repository, which the page
// loads too). Importing the module loads its WebAssembly (zelvane-wasm.wasm,
// beside the module or the bundle that holds it) before the import
// completes, so every call here is synchronous but charcoalBlob.
// TypeScript 5.7 or later: a result is a Uint8Array<ArrayBuffer>, which a
// Blob takes as it is.

/** The library's version, as `bmpcharcoal --version` prints it. */
export const version: string;

/** What `ZelvaneError.kind` says. */
export type ZelvaneErrorKind = 'damaged' | 'unsupported' | 'io' | 'memory' | 'argument' | 'stopped';

/**
 * A file or picture the library refused, or a call it could not make.
 * `message` is the library's reason, as bmpcharcoal prints it.
 */
export class ZelvaneError extends Error {
  constructor(status: number, options?: { cause?: unknown });
  readonly name: 'ZelvaneError';
  /**
   * The ZvStatus of zelvane.h: 2 out of memory, 200-299 a damaged file,
   * 300-399 a BMP of a kind not supported, 400/401 a stream's read or
   * write failed.
   */
  readonly status: number;
  /** What the status concerns: the input, the output, or the call's own arguments (null). */
  readonly subject: 'input' | 'output' | null;
  /**
   * The kind of fault, as the Python package's exceptions sort them: a
   * damaged file (status 200-299), a BMP of a kind not supported (300-399),
   * opening, reading or writing that failed ('io'), memory, the call's own
   * arguments, or a stop.
   */
  readonly kind: ZelvaneErrorKind;
}

/** RGBA pixels, 4 bytes each, row after row with no padding: an ImageData or the like. */
export interface Pixels {
  readonly width: number;
  readonly height: number;
  readonly data: Uint8Array | Uint8ClampedArray;
}

/**
 * A BMP file's bytes to its charcoal's: exactly what bmpcharcoal writes for
 * the same file. A Node Buffer will do. Throws a ZelvaneError for a file
 * the library refuses, a TypeError for anything but a Uint8Array.
 */
export function charcoalBmp(bytes: Uint8Array): Uint8Array<ArrayBuffer>;
/**
 * The same written into `out` (`bytes` itself will do), returning the part
 * of `out` the output fills. Throws a RangeError, writing nothing, when
 * `out` is shorter than the output.
 */
export function charcoalBmp<B extends Uint8Array>(bytes: Uint8Array, out: B): B;

/**
 * The effect on decoded RGBA pixels, alpha kept: in place, returning `image`.
 * Throws a TypeError when `data` is not `width * height * 4` bytes.
 */
export function charcoalPixels<T extends Pixels>(image: T): T;
/**
 * The same into `out`, of the picture's length, returning it; `image` is
 * left as it was.
 */
export function charcoalPixels<B extends Uint8Array | Uint8ClampedArray>(image: Pixels, out: B): B;

/**
 * A BMP of any length, in pieces, in memory that does not grow with it.
 * `read(view)` puts the next bytes at the start of `view` and returns how
 * many (fewer is fine, 0 at the end); `write(view)` takes the next bytes of
 * the output, valid only during the call. Both are called synchronously,
 * inside this call; one that throws fails it with a ZelvaneError (status
 * 400 or 401) whose `cause` is what was thrown.
 */
export function charcoalStream(read: (view: Uint8Array) => number,
                               write: (view: Uint8Array) => void): void;

/**
 * A BMP File or Blob to its charcoal, as a Blob of what bmpcharcoal writes;
 * a large one in pieces, in bounded memory. Only in a worker (it reads with
 * FileReaderSync).
 */
export function charcoalBlob(blob: Blob): Promise<Blob>;

/** The bytes of memory the WebAssembly module holds: it grows as calls need, and never shrinks. */
export function memoryBytes(): number;
