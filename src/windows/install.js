'use strict';
// npm's install step: builds tonekit.node and the media library beside it from this
// package's sources with CMake, against the headers of the node that runs the install.
// Needs cmake, a C++ compiler, and the development files of libsndfile and ALSA.
const { execFileSync } = require('node:child_process');
const os = require('node:os');
const path = require('node:path');

const build = path.join(__dirname, 'build');
const cmake = (args) => execFileSync('cmake', args, { stdio: 'inherit' });

cmake([
    '-S', path.join(__dirname, 'src', 'windows'),
    '-B', build,
    '-DCMAKE_BUILD_TYPE=Release',
    `-DTONEKIT_NODE=${process.execPath}`,
]);
cmake(['--build', build, '--parallel', String(os.availableParallelism?.() ?? os.cpus().length)]);
