'use strict';
// npm's install step: builds tonekit.node and the media library beside it with CMake, against
// the headers of the node that runs the install, from the checkout this folder belongs to or
// from the sources the package carries. Needs cmake, a C++ compiler, and the development files
// of libsndfile and ALSA.
const { execFileSync } = require('node:child_process');
const os = require('node:os');
const path = require('node:path');
const { sourceRoot } = require('./package-sources.js');

const root = sourceRoot();
if (!root) {
    // npm shows the script's own output; one line says what to do instead.
    console.error(
        "tonekit: this copy lacks the media library's sources; install tonekit from a " +
            'checkout (npm install <checkout>/src/windows) or from the tarball that ' +
            '`npm pack` makes in that folder',
    );
    process.exit(1);
}

const build = path.join(__dirname, 'build');
const cmake = (args) => execFileSync('cmake', args, { stdio: 'inherit' });

cmake([
    '-S', __dirname,
    '-B', build,
    '-DCMAKE_BUILD_TYPE=Release',
    `-DTONEKIT_NODE=${process.execPath}`,
    `-DTONEKIT_SOURCE_ROOT=${root}`,
]);
cmake(['--build', build, '--parallel', String(os.availableParallelism?.() ?? os.cpus().length)]);
