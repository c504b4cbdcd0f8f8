// The golden list in WebAssembly: every picture of the bundled corpus and
// every generated one traced through trace(), in each build the engine runs,
// its output hash that of tests/golden; and the corpus outputs byte for byte
// those of the independent implementation.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { test } from 'node:test';

import { BmptraceError, load, simdSupported } from '../index.js';
import { builds, corpusCases, picturesModule, readGoldenList } from './support.mjs';

const tracers = await builds(load, simdSupported);
const pictures = await picturesModule();

// The hash of the trace, or "-" for a picture refused (with an error of the library).
function traceHash(tracer, bmp) {
  try {
    const output = tracer.trace(bmp);
    return { hash: pictures.hash(output), output };
  } catch (error) {
    assert.ok(error instanceof BmptraceError, `not a BmptraceError: ${error}`);
    assert.equal(typeof error.code, 'number');
    return { hash: '-' };
  }
}

test('the lists name exactly the corpus and the generated pictures, in order', () => {
  assert.deepEqual(readGoldenList('corpus.txt').map(([name]) => name), corpusCases().map((c) => c.name));
  assert.deepEqual(readGoldenList('generated.txt').map(([name]) => name), pictures.names);
});

for (const [build, tracer] of tracers) {
  test(`${build}: every corpus picture has its golden hash and the expected bytes`, () => {
    const golden = new Map(readGoldenList('corpus.txt'));
    const wrong = [];
    for (const c of corpusCases()) {
      const { hash, output } = traceHash(tracer, readFileSync(c.input));
      if (hash !== golden.get(c.name)) wrong.push(`${c.name}: ${hash}, list ${golden.get(c.name)}`);
      const expected = existsSync(c.expected) ? readFileSync(c.expected) : undefined;
      if ((output === undefined) !== (expected === undefined)) {
        wrong.push(`${c.name}: ${output ? 'traced' : 'refused'}, but the expected output ${expected ? 'exists' : 'does not'}`);
      } else if (output && Buffer.compare(Buffer.from(output), expected) !== 0) {
        wrong.push(`${c.name}: differs from ${c.expected}`);
      }
    }
    assert.deepEqual(wrong, []);
  });

  test(`${build}: every generated picture has its golden hash`, () => {
    const golden = readGoldenList('generated.txt');
    const wrong = [];
    golden.forEach(([name, listed], index) => {
      const { hash } = traceHash(tracer, pictures.make(index));
      if (hash !== listed) wrong.push(`${name}: ${hash}, list ${listed}`);
    });
    assert.deepEqual(wrong, []);
  });
}
