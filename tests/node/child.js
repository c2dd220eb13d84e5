'use strict';
// Loads the addon in a process of its own and makes the calls a test sends it, so that the
// test reads the addon's trace lines from this process's standard output, a pipe. Results go
// back on the IPC channel; this process never writes to standard output itself.
const fs = require('node:fs');

const SYMBOL = '\u0000symbol';
const argument = (value) => (value === SYMBOL ? Symbol('tone') : value);

function call(addon, fn, args) {
    try {
        const value = addon[fn](...args.map(argument));
        return { value, type: typeof value };
    } catch (error) {
        return { threw: error.constructor.name };
    }
}

function openFiles() {
    return fs.readdirSync('/proc/self/fd').length;
}

function residentBytes() {
    global.gc();
    return process.memoryUsage().rss;
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until the sounds still playing have ended and an open of a missing file has closed
// their devices, that is until no more than `files` descriptors are open; gives up after a
// while and reports what is open then.
async function settle(addon, missing, files) {
    for (let i = 0; i < 500 && openFiles() > files; i++) {
        await pause(20);
        addon.setAudioFile(missing);
    }
    return { files: openFiles(), rss: residentBytes() };
}

// Many rounds of open and play; file descriptors and memory are read after a warm-up and at
// the end, each time once the last sounds have ended.
async function rounds(addon, { path, missing, warmUp, count }) {
    let failures = 0;
    const round = () => {
        if (addon.setAudioFile(path) !== 1 || addon.playAudio() !== 1) failures++;
    };
    const base = openFiles();
    for (let i = 0; i < warmUp; i++) round();
    const before = await settle(addon, missing, base);
    for (let i = 0; i < count; i++) round();
    const after = await settle(addon, missing, before.files);
    return { failures, before, after };
}

// A held child ends on the test's word: at once through process.exit(), or, for `end`, by
// letting its event loop run out.
process.on('message', async (message) => {
    if (message.exit) process.exit(0);
    if (message.end) return process.disconnect();
    const addon = require(process.env.TONEKIT_CHILD_ADDON);
    const results = [];
    for (const { fn, args, options } of message.calls)
        results.push(fn === 'rounds' ? await rounds(addon, options) : call(addon, fn, args));
    process.send({ results }, () => {
        if (!message.hold) process.disconnect();
    });
});
