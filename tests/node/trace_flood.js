'use strict';
// Writes through a piped standard output that node has made non-blocking: console.log lines
// until the pipe takes no more (node then queues one), then rounds of addon calls, each
// writing trace lines, with a console.log line after each. Reports on descriptor 3: "full"
// once the pipe is full, and at the end the number of console.log lines written.
const fs = require('node:fs');

const addon = require(process.env.TONEKIT_CHILD_ADDON);
const rounds = Number(process.env.TONEKIT_ROUNDS);
const missing = process.env.TONEKIT_MISSING;

let logged = 0;
while (process.stdout.writableLength === 0) console.log(`log ${logged++}`);
fs.writeSync(3, 'full\n');
for (let i = 0; i < rounds; i++) {
    addon.setAudioFile(missing);
    addon.playAudio();
    console.log(`log ${logged++}`);
}
fs.writeSync(3, `${logged}\n`);
