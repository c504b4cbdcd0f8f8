// The package as a user gets it: npm pack's tarball holds what it needs and
// nothing of the build or the tests, installs offline into a fresh project,
// imports by name (in JavaScript and in TypeScript) and traces exactly.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { dataFolder, packageFolder } from './support.mjs';

const quiet = ['--no-audit', '--no-fund', '--loglevel=error'];

test('npm pack gives a tarball that installs offline and traces by name', () => {
  const folder = mkdtempSync(join(tmpdir(), 'bmptrace-pack-'));
  try {
    const [packed] = JSON.parse(execFileSync('npm', ['pack', '--json', '--pack-destination', folder, ...quiet],
      { cwd: packageFolder }).toString());
    const names = packed.files.map((f) => f.path).sort();
    assert.deepEqual(names, ['LICENSE', 'README.md', 'dist/bmptrace-simd.mjs', 'dist/bmptrace-simd.wasm',
      'dist/bmptrace.mjs', 'dist/bmptrace.wasm', 'index.d.ts', 'index.js', 'package.json',
      'web/app.js', 'web/bmp.js', 'web/index.html', 'web/style.css', 'web/worker.js']);

    const app = join(folder, 'app');
    mkdirSync(app);
    writeFileSync(join(app, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
    execFileSync('npm', ['install', '--offline', ...quiet, join(folder, packed.filename)], { cwd: app });
    const input = join(dataFolder, 'photos', 'astronaut301x217-im-8.bmp');
    writeFileSync(join(app, 'use.mjs'), `
      import { readFileSync, writeFileSync } from 'node:fs';
      import { load, version } from 'bmptrace';
      const tracer = await load();
      writeFileSync('out.bmp', tracer.trace(readFileSync(${JSON.stringify(input)})));
      console.log(version);
    `);
    assert.equal(execFileSync('node', ['use.mjs'], { cwd: app }).toString().trim(), packed.version);
    assert.ok(Buffer.compare(readFileSync(join(app, 'out.bmp')),
      readFileSync(join(dataFolder, 'expected', 'photos', 'astronaut301x217-im-8.bmp'))) === 0);

    // The declarations: a program that uses every call type-checks, and a wrong call does not.
    writeFileSync(join(app, 'tsconfig.json'), JSON.stringify({
      compilerOptions: { module: 'nodenext', moduleResolution: 'nodenext', target: 'es2022', strict: true, noEmit: true, lib: ['es2022', 'dom'] },
      files: ['use.ts'],
    }));
    const program = `
      import { load, BmptraceError, LimitError, Status, type Tracer } from 'bmptrace';
      const tracer: Tracer = await load({ simd: 'auto', maxPixels: 1 << 24 });
      const bmp: Uint8Array = tracer.trace(new Uint8Array(54));
      const plane: Uint8Array = tracer.edges({ data: new Uint8ClampedArray(16), width: 2, height: 2 }, { format: 'rgba' });
      tracer.setLimits({ maxMemory: 0 });
      try { tracer.trace(bmp); } catch (e) { if (e instanceof BmptraceError && !(e instanceof LimitError)) console.log(e.code === Status.NOT_BMP, e.reason); }
      console.log(plane.length, tracer.limits.maxPixels, tracer.simd, tracer.version);
      tracer.dispose();
    `;
    const tsc = join(packageFolder, 'node_modules', '.bin', 'tsc');
    writeFileSync(join(app, 'use.ts'), program);
    execFileSync(tsc, ['-p', 'tsconfig.json'], { cwd: app });
    writeFileSync(join(app, 'use.ts'), `${program}\ntracer.edges({ data: new Uint8Array(4), width: 1, height: 1 }, { format: 'cmyk' });\n`);
    assert.throws(() => execFileSync(tsc, ['-p', 'tsconfig.json'], { cwd: app, stdio: 'pipe' }),
      (error) => /use\.ts.*'"cmyk"'/s.test(String(error.stdout)));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
