// npm run build: the WebAssembly modules from the library's C++ sources,
// through the project's CMake with emscripten's toolchain, into dist/:
//   dist/bmptrace.{mjs,wasm}        the portable build
//   dist/bmptrace-simd.{mjs,wasm}   the same sources for WebAssembly SIMD128
//   dist/test/pictures.{mjs,wasm}   the tests' generated pictures (not packed)
// and the project's LICENSE beside package.json, for the tarball.
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync } from 'node:fs';
import os from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(dirname(fileURLToPath(import.meta.url)));
const root = dirname(here);
// The processors this process may run on (taskset), at most 4.
const jobs = String(Math.min(4, os.availableParallelism?.() ?? os.cpus().length));
// Emscripten's tools load Debian's acorn, which a Node not from Debian only
// finds on this path.
const env = { ...process.env, NODE_PATH: [process.env.NODE_PATH, '/usr/share/nodejs'].filter(Boolean).join(':') };

function run(command, args) {
  console.log(`$ ${command} ${args.join(' ')}`);
  execFileSync(command, args, { stdio: 'inherit', env });
}

const builds = [
  { name: 'bmptrace', simd: false, targets: ['bmptrace_wasm', 'bmptrace_pictures_wasm'] },
  { name: 'bmptrace-simd', simd: true, targets: ['bmptrace_wasm'] },
];
mkdirSync(join(here, 'dist', 'test'), { recursive: true });
copyFileSync(join(root, 'LICENSE'), join(here, 'LICENSE'));
for (const build of builds) {
  const folder = join(here, 'build', build.name);
  run('emcmake', ['cmake', '-S', root, '-B', folder, '-DCMAKE_BUILD_TYPE=Release', '-DBMPTRACE_BUILD_TESTS=OFF',
    `-DBMPTRACE_WASM_SIMD=${build.simd ? 'ON' : 'OFF'}`]);
  run('cmake', ['--build', folder, '-j', jobs, '--target', ...build.targets]);
  for (const suffix of ['mjs', 'wasm']) {
    copyFileSync(join(folder, 'js', `bmptrace.${suffix}`), join(here, 'dist', `${build.name}.${suffix}`));
    if (build.targets.includes('bmptrace_pictures_wasm')) {
      copyFileSync(join(folder, 'js', `pictures.${suffix}`), join(here, 'dist', 'test', `pictures.${suffix}`));
    }
  }
}
