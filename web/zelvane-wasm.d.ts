// What zelvane.js takes from the module emscripten builds (zelvane-wasm.js,
// from zelvane_wasm.c and web/CMakeLists.txt's exports), for tsc --checkJs
// over zelvane.js (scripts/check.sh --only=lint). Addresses, sizes and
// statuses are plain numbers; every name here is one the build exports.

/** The stream callbacks of zelvane_wasm.c, under each stream's number. */
export interface StreamCallbacks {
  read(buffer: number, size: number): number;
  write(data: number, size: number): number;
}

export interface ZelvaneModule {
  HEAPU8: Uint8Array;
  HEAPU32: Uint32Array;
  UTF8ToString(address: number): string;
  _malloc(size: number): number;
  _free(address: number): void;
  _ZvCharcoalMemory(input: number, inputSize: number, output: number, capacity: number,
                    outputSize: number, options: number): number;
  _ZvCharcoalPixels(pixels: number, width: number, height: number, stride: number,
                    format: number, options: number): number;
  _ZvWasmCharcoalStream(stream: number): number;
  _ZvStatusText(status: number): number;
  _ZvStatusSubject(status: number): number;
  _ZvWasmNamed(name: number): number;
  _ZvWasmStatusKind(status: number): number;
  _ZvVersion(): number;
  zelvaneStreams: Map<number, StreamCallbacks>;
}

export default function createZelvane(settings?: { wasmBinary?: Uint8Array }): Promise<ZelvaneModule>;
