'use strict';
// Runs the addon for the benchmark program: one JSON request a line on standard input, one
// JSON answer a line on descriptor 3. Standard output carries the addon's trace lines only.
const fs = require('node:fs');
const readline = require('node:readline');

const addon = require(process.env.TONEKIT_ADDON);
const answer = (value) => fs.writeSync(3, `${JSON.stringify(value)}\n`);

readline.createInterface({ input: process.stdin }).on('line', (line) => {
    const request = JSON.parse(line);
    if (request.op === 'set') {
        const start = process.hrtime.bigint();
        const result = addon.setAudioFile(request.path);
        const ns = process.hrtime.bigint() - start;
        answer({ result, ns: Number(ns) });
    } else if (request.op === 'play') {
        // The same monotonic clock as the benchmark program's, so the start compares.
        const start = process.hrtime.bigint();
        const result = addon.playAudio();
        const ns = process.hrtime.bigint() - start;
        answer({ result, ns: Number(ns), start: start.toString() });
    }
});
