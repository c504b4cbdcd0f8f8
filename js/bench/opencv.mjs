// What the benchmark asks of OpenCV.js, in Node and in the browser alike.

// OpenCV.js is a thenable that resolves to itself: awaiting it, or resolving
// a promise with it, never settles. Its "then" is taken away first.
export function readyOpenCv(m) {
  return new Promise((resolve) => {
    const ready = () => {
      delete m.then;
      resolve(m);
    };
    if (m.Mat) ready();
    else m.onRuntimeInitialized = ready;
  });
}

// The pipeline edges() is measured against: RGBA pixels to grey, the 5 × 5
// Gaussian blur, Canny with the thresholds 65 and 80, the edges copied out.
export function opencvEdges(cv, image) {
  const source = cv.matFromImageData(image);
  const grey = new cv.Mat();
  const blurred = new cv.Mat();
  const edges = new cv.Mat();
  cv.cvtColor(source, grey, cv.COLOR_RGBA2GRAY);
  cv.GaussianBlur(grey, blurred, new cv.Size(5, 5), 1.4);
  cv.Canny(blurred, edges, 65, 80);
  // Copied out as edges() copies its plane out of its module's memory.
  const plane = new Uint8Array(edges.data.length);
  plane.set(edges.data);
  for (const m of [source, grey, blurred, edges]) m.delete();
  return plane;
}
