// The page's tracing, off the page's thread: a BMP file traced exactly, any
// other picture through the pixels the browser decodes.
import { load } from '../index.js';
import { greyBmp24 } from './bmp.js';

const tracer = load();

function isBmp(bytes) {
  return bytes.length >= 2 && bytes[0] === 0x42 && bytes[1] === 0x4d;
}

async function decode(bytes) {
  let bitmap;
  try {
    bitmap = await createImageBitmap(new Blob([bytes]), { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
  } catch {
    return null;
  }
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext('2d', { willReadFrequently: true });
  context.drawImage(bitmap, 0, 0);
  bitmap.close();
  return context.getImageData(0, 0, canvas.width, canvas.height);
}

self.onmessage = async ({ data: { id, bytes } }) => {
  const progress = (stage) => self.postMessage({ id, type: 'progress', stage });
  try {
    const t = await tracer;
    const input = new Uint8Array(bytes);
    let output;
    let exact;
    if (isBmp(input)) {
      progress('tracing');
      output = t.trace(input);
      exact = true;
    } else {
      progress('decoding');
      const image = await decode(input);
      if (image === null) {
        self.postMessage({ id, type: 'error', message: 'this browser cannot open it as a picture' });
        return;
      }
      progress('tracing');
      output = greyBmp24(t.edges(image), image.width, image.height);
      exact = false;
    }
    self.postMessage({ id, type: 'done', bmp: output, exact, version: t.version }, [output.buffer]);
  } catch (error) {
    self.postMessage({ id, type: 'error', message: error.message, code: error.code });
  }
};
