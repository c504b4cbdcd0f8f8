// A 24-bit BMP file of a plane of greys (rows top to bottom): the file the
// library writes for the trace of a 24-bit picture, whose greys edges() gives.
export function greyBmp24(plane, width, height) {
  const rowBytes = Math.ceil((width * 3) / 4) * 4;
  const bmp = new Uint8Array(54 + rowBytes * height);
  const view = new DataView(bmp.buffer);
  bmp[0] = 0x42; // "BM"
  bmp[1] = 0x4d;
  view.setUint32(2, bmp.length, true);
  view.setUint32(10, 54, true);
  view.setUint32(14, 40, true);
  view.setInt32(18, width, true);
  view.setInt32(22, height, true);
  view.setUint16(26, 1, true);
  view.setUint16(28, 24, true);
  view.setUint32(34, rowBytes * height, true);
  view.setInt32(38, 3780, true); // 96 dots per inch, as the library writes
  view.setInt32(42, 3780, true);
  for (let y = 0; y < height; y++) {
    const row = 54 + (height - 1 - y) * rowBytes;
    const line = plane.subarray(y * width, (y + 1) * width);
    for (let x = 0; x < width; x++) {
      const grey = line[x];
      bmp[row + x * 3] = grey;
      bmp[row + x * 3 + 1] = grey;
      bmp[row + x * 3 + 2] = grey;
    }
  }
  return bmp;
}
