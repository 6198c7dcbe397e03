// Type-checked against the package's declarations (package_test.py): every
// call as a program uses it, and what the declarations must refuse.
import { charcoalBlob, charcoalBmp, charcoalPixels, charcoalStream, memoryBytes, version,
         ZelvaneError } from 'zelvane';
import type { ZelvaneErrorKind } from 'zelvane';

const bytes = charcoalBmp(new Uint8Array(54));
const part: Uint8Array = charcoalBmp(bytes, new Uint8Array(64));
const image = new ImageData(3, 1);
const same: ImageData = charcoalPixels(image);
const into: Uint8ClampedArray = charcoalPixels(image, new Uint8ClampedArray(12));
const plain: Uint8Array = charcoalPixels({ width: 1, height: 1, data: new Uint8Array(4) }, new Uint8Array(4));
charcoalStream((view: Uint8Array) => view.length, (view: Uint8Array) => { bytes.set(view.subarray(0, 1)); });
const blob: Promise<Blob> = charcoalBlob(new Blob([bytes], { type: 'image/bmp' }));
const size: number = memoryBytes() + version.length;

try {
  charcoalBmp(bytes);
} catch (error) {
  if (error instanceof ZelvaneError) {
    const status: number = error.status;
    const subject: 'input' | 'output' | null = error.subject;
    const kind: 'damaged' | 'unsupported' | 'io' | 'memory' | 'argument' | 'stopped' = error.kind;
    console.log(status, subject, kind, error.message, same, into, plain, part, blob, size);
  }
}

// @ts-expect-error a BMP is bytes, not a string
charcoalBmp('photo.bmp');
// @ts-expect-error the output goes into bytes, not an array of numbers
charcoalBmp(bytes, [0, 0]);
// @ts-expect-error pixels need their width and height
charcoalPixels({ data: new Uint8ClampedArray(4) });
// @ts-expect-error a stream's read returns how many bytes it put
charcoalStream(() => undefined, () => {});
// @ts-expect-error a kind is one of the six
const wrong: ZelvaneErrorKind = 'broken';
// @ts-expect-error the status is read-only
new ZelvaneError(200).status = 0;
