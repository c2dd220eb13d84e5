'use strict';
// The addon as a script meets it: trace lines read from a pipe, results with their exact
// types, the command strings the player sends, real playback to an ALSA file device, bad
// input, and many rounds without growth. Each case runs the addon in a child process.
const test = require('node:test');
const assert = require('node:assert');
const { fork, spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ADDON = process.env.TONEKIT_ADDON;
const MCI = process.env.TONEKIT_MCI;
const FIXTURE = process.env.TONEKIT_FIXTURE;
const RECORDER = process.env.TONEKIT_RECORDER;
const RECORDER_NO_ERROR_ENTRY = process.env.TONEKIT_RECORDER_NO_ERROR_ENTRY;
for (const [name, value] of Object.entries({ ADDON, MCI, FIXTURE, RECORDER, RECORDER_NO_ERROR_ENTRY }))
    assert.ok(value, `TONEKIT_${name} is not set; run the tests through ctest`);

const CHILD = path.join(__dirname, 'child.js');
const TRACE_FLOOD = path.join(__dirname, 'trace_flood.js');
const SYMBOL = '\u0000symbol';
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tonekit-'));
test.after(() => fs.rmSync(work, { recursive: true, force: true }));

function makeTone(name, seconds) {
    const file = path.join(work, name);
    execFileSync(FIXTURE, ['tone', file, String(seconds), '440']);
    return file;
}

function copyAs(file, name) {
    const copy = path.join(work, name);
    fs.copyFileSync(file, copy);
    return copy;
}

function decodedSamples(file) {
    const raw = path.join(work, `${path.basename(file)}.raw`);
    execFileSync(FIXTURE, ['decode', file, raw]);
    return fs.readFileSync(raw);
}

const wav = makeTone('tone.wav', 2);
const mp3 = makeTone('tone.mp3', 2);
const shortWav = makeTone('short.wav', 0.02);
const missing = path.join(work, 'missing.wav');

const set = (...args) => ({ fn: 'setAudioFile', args });
const play = (...args) => ({ fn: 'playAudio', args });

function expectedTrace(calls) {
    return calls
        .map(({ fn, args }) =>
            fn === 'playAudio'
                ? 'playAudio:---start----\nplayAudio:---end----\n'
                : args.length === 1
                  ? 'setAudioFile:---start----\nsetAudioFile:---end----\n'
                  : 'setAudioFile:---start----\n')
        .join('');
}

// Starts a child that loads the addon and makes the calls. Without hold, resolves once the
// child has exited; with hold, as soon as the results are in, and the child exits on
// release().
function runChild({ calls, env = {}, cwd = work, addon = ADDON, hold = false }) {
    const child = fork(CHILD, [], {
        cwd,
        env: { ...process.env, AUDIODEV: 'null', ...env, TONEKIT_CHILD_ADDON: addon },
        stdio: ['ignore', 'pipe', 'pipe', 'ipc'],
        serialization: 'advanced',
        execArgv: ['--expose-gc'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.setEncoding('utf8').on('data', (text) => (stdout += text));
    child.stderr.setEncoding('utf8').on('data', (text) => (stderr += text));
    const closed = new Promise((resolve) =>
        child.on('close', (code, signal) => resolve({ code, signal, stdout, stderr })));
    const results = new Promise((resolve) => child.on('message', (m) => resolve(m.results)));
    child.send({ calls, hold });
    if (hold)
        return results.then((values) => ({
            results: values,
            release: (message = { exit: true }) => {
                child.send(message);
                return closed;
            },
        }));
    return Promise.all([results, closed]).then(([values, end]) => ({ results: values, ...end }));
}

const values = (results) => results.map((r) => (r.threw ? `threw ${r.threw}` : r.value));

test('arguments, results and trace lines', async (t) => {
    const withFiles = fs.mkdtempSync(path.join(work, 'names-'));
    fs.copyFileSync(wav, path.join(withFiles, 'undefined'));
    fs.copyFileSync(wav, path.join(withFiles, '123'));
    const cases = [
        { name: 'no argument', calls: [set()], expect: [undefined] },
        { name: 'two arguments', calls: [set(wav, wav)], expect: [undefined] },
        { name: 'null', calls: [set(null)], expect: [0] },
        { name: 'undefined, no such file', calls: [set(undefined)], expect: [0] },
        { name: '123, no such file', calls: [set(123)], expect: [0] },
        { name: 'undefined names a file', calls: [set(undefined)], cwd: withFiles, expect: [1] },
        { name: '123 names a file', calls: [set(123)], cwd: withFiles, expect: [1] },
        { name: 'a playable file', calls: [set(wav)], expect: [1] },
        { name: 'a string cut at a NUL', calls: [set(`${wav}\u0000.missing`)], expect: [1] },
        { name: 'a missing file', calls: [set(missing)], expect: [0] },
        { name: 'play before any open', calls: [play()], expect: [0] },
        { name: 'play after a failed open', calls: [set(missing), play()], expect: [0, 0] },
        {
            name: 'play with arguments acts as play without',
            calls: [set(wav), play(1, 2, 3), play()],
            expect: [1, 1, 1],
        },
        { name: 'a value with no string form', calls: [set(SYMBOL)], expect: [0] },
    ];
    for (const c of cases) {
        await t.test(c.name, async () => {
            const run = await runChild({ calls: c.calls, cwd: c.cwd });
            assert.deepStrictEqual(values(run.results), c.expect);
            for (const r of run.results.filter((r) => !r.threw && r.value !== undefined))
                assert.strictEqual(r.type, 'number');
            assert.strictEqual(run.stdout, expectedTrace(c.calls));
            assert.deepStrictEqual([run.code, run.signal], [0, null]);
        });
    }
});

test('a successful open answers the number 1, not true', async () => {
    const run = await runChild({ calls: [set(wav), play()] });
    assert.strictEqual(run.results[0].value, 1);
    assert.notStrictEqual(run.results[0].value, true);
    assert.strictEqual(run.results[1].value, 1);
});

// A folder with a copy of the addon and, under the media library's file name, the given
// library, which the addon then loads from beside itself.
function addonBeside(library) {
    const folder = fs.mkdtempSync(path.join(work, 'beside-'));
    const addon = path.join(folder, 'tonekit.node');
    fs.copyFileSync(ADDON, addon);
    if (library) fs.copyFileSync(library, path.join(folder, path.basename(MCI)));
    return { folder, addon };
}

test('the command strings the player sends', async (t) => {
    const cases = [
        {
            name: 'open, time format, length, play and, at unload, close',
            calls: [set('C:/tones/ring.mp3'), play()],
            expect: [1, 1],
            commands: ([a]) => [
                `open "C:\\tones\\ring.mp3" alias ${a}`,
                `set ${a} time format milliseconds`,
                `status ${a} length`,
                `play ${a} from 0 to 2350`,
                `close ${a}`,
            ],
        },
        {
            name: 'play before any open names the empty alias',
            calls: [play()],
            expect: [1],
            commands: () => ['play  from 0 to 0'],
        },
        {
            name: 'a zero length plays from 0 to 0',
            calls: [set('C:/tones/ring.mp3'), play()],
            env: { TONEKIT_RECORD_LENGTH: '0' },
            expect: [1, 1],
            commands: ([a]) => [
                `open "C:\\tones\\ring.mp3" alias ${a}`,
                `set ${a} time format milliseconds`,
                `status ${a} length`,
                `play ${a} from 0 to 0`,
                `close ${a}`,
            ],
        },
        {
            name: 'blanks stay inside the quotation marks',
            calls: [set('C:/my tones/ring one.mp3')],
            expect: [1],
            commands: ([a]) => [
                `open "C:\\my tones\\ring one.mp3" alias ${a}`,
                `set ${a} time format milliseconds`,
                `status ${a} length`,
                `close ${a}`,
            ],
        },
        {
            name: 'a path already in quotation marks goes in as it is',
            calls: [set('"C:/my tones/ring.mp3"')],
            expect: [1],
            commands: ([a]) => [
                `open "C:\\my tones\\ring.mp3" alias ${a}`,
                `set ${a} time format milliseconds`,
                `status ${a} length`,
                `close ${a}`,
            ],
        },
        {
            name: 'letters outside ASCII go in as their UTF-8 bytes',
            calls: [set('/tönë/音.mp3')],
            expect: [1],
            commands: ([a]) => [
                `open "\\tönë\\音.mp3" alias ${a}`,
                `set ${a} time format milliseconds`,
                `status ${a} length`,
                `close ${a}`,
            ],
        },
        {
            name: 'null opens the empty name',
            calls: [set(null)],
            expect: [1],
            commands: ([a]) => [
                `open "" alias ${a}`,
                `set ${a} time format milliseconds`,
                `status ${a} length`,
                `close ${a}`,
            ],
        },
        {
            name: 'a quotation mark inside the path is refused unsent',
            calls: [set('C:/a" type waveaudio alias x.mp3'), set('C:/"a.mp3')],
            expect: [0, 0],
            commands: () => [],
        },
        {
            name: 'a value with no string form sends nothing',
            calls: [set(SYMBOL)],
            expect: [0],
            commands: () => [],
        },
        {
            name: 'a wrong argument count sends nothing',
            calls: [set(), set('a.mp3', 'b.mp3')],
            expect: [undefined, undefined],
            commands: () => [],
        },
        {
            name: 'a sound that has played out is closed at the next open',
            calls: [set('a.mp3'), set('b.mp3')],
            expect: [1, 1],
            commands: ([a, b]) => [
                `open "a.mp3" alias ${a}`,
                `set ${a} time format milliseconds`,
                `status ${a} length`,
                `status ${a} mode`,
                `close ${a}`,
                `open "b.mp3" alias ${b}`,
                `set ${b} time format milliseconds`,
                `status ${b} length`,
                `close ${b}`,
            ],
        },
        {
            name: 'a sound still playing is left open, under an alias of its own',
            calls: [set('a.mp3'), set('b.mp3')],
            env: { TONEKIT_RECORD_MODE: 'playing' },
            expect: [1, 1],
            distinct: true,
            commands: ([a, b]) => [
                `open "a.mp3" alias ${a}`,
                `set ${a} time format milliseconds`,
                `status ${a} length`,
                `status ${a} mode`,
                `open "b.mp3" alias ${b}`,
                `set ${b} time format milliseconds`,
                `status ${b} length`,
                `close ${a}`,
                `close ${b}`,
            ],
        },
    ];
    const { addon } = addonBeside(RECORDER);
    for (const [i, c] of cases.entries()) {
        await t.test(c.name, async () => {
            const record = path.join(work, `record-${i}.txt`);
            const run = await runChild({
                calls: c.calls,
                addon,
                env: { TONEKIT_RECORD: record, ...c.env },
            });
            assert.deepStrictEqual(values(run.results), c.expect);
            const sent = fs.existsSync(record)
                ? fs.readFileSync(record, 'utf8').split('\n').slice(0, -1)
                : [];
            const aliases = sent.map((s) => s.match(/^open .* alias (\S*)$/)?.[1]).filter(Boolean);
            for (const alias of aliases) assert.match(alias, /^mp3_\d{1,5}$/);
            if (c.distinct)
                assert.strictEqual(new Set(aliases).size, aliases.length, 'aliases must differ');
            assert.deepStrictEqual(sent, c.commands(aliases));
        });
    }
});

test('without the media library or one of its entries, nothing plays and nothing breaks', async (t) => {
    const cases = [
        { name: 'no library beside the addon', library: null },
        { name: 'a library without the error-text entry', library: RECORDER_NO_ERROR_ENTRY },
    ];
    for (const c of cases) {
        await t.test(c.name, async () => {
            const { addon } = addonBeside(c.library);
            const record = path.join(work, `record-${c.name}.txt`);
            const run = await runChild({
                calls: [set(wav), play()],
                addon,
                env: { TONEKIT_RECORD: record },
            });
            assert.deepStrictEqual(values(run.results), [0, 0]);
            assert.strictEqual(fs.existsSync(record), false, 'no command may be sent');
            assert.deepStrictEqual([run.code, run.signal], [0, null]);
        });
    }
});

// Reads the samples of a WAV stream as the ALSA file plugin writes it: a header, then data.
function wavData(stream) {
    assert.strictEqual(stream.toString('latin1', 0, 4), 'RIFF');
    let offset = 12;
    while (offset + 8 <= stream.length) {
        const id = stream.toString('latin1', offset, offset + 4);
        const size = stream.readUInt32LE(offset + 4);
        if (id === 'data') return stream.subarray(offset + 8);
        offset += 8 + size;
    }
    assert.fail('no data chunk in the device output');
}

// The device is a FIFO: the playing thread blocks once the pipe is full until the test
// reads, so the sound cannot have ended by the time playAudio has returned.
test('playback reaches the ALSA file device sample for sample', async (t) => {
    const cases = [
        { name: 'WAV', file: wav },
        { name: 'MP3', file: mp3 },
        { name: 'a path with blanks', file: copyAs(wav, 'tone with blanks.wav') },
        { name: 'a path with letters outside ASCII', file: copyAs(mp3, 'tönë 音 ñ.mp3') },
    ];
    for (const [i, c] of cases.entries()) {
        await t.test(c.name, async () => {
            const expected = decodedSamples(c.file);
            const fifo = path.join(work, `device-${i}.fifo`);
            execFileSync('mkfifo', [fifo]);
            const idle = fs.openSync(fifo, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
            const run = await runChild({
                calls: [set(c.file), play()],
                env: { AUDIODEV: `file:FILE=${fifo},FORMAT=wav` },
                hold: true,
            });
            assert.deepStrictEqual(values(run.results), [1, 1]);

            const chunks = [];
            const first = Buffer.alloc(1 << 20);
            let n = 0;
            try {
                n = fs.readSync(idle, first);
            } catch (error) {
                if (error.code !== 'EAGAIN') throw error;
            }
            assert.ok(n < expected.length, 'playAudio must return before the sound has ended');
            chunks.push(first.subarray(0, n));

            const reader = fs.openSync(fifo, 'r');
            fs.closeSync(idle);
            let total = n;
            const want = expected.length + 44;
            for (;;) {
                const chunk = Buffer.alloc(1 << 16);
                const got = total < want ? fs.readSync(reader, chunk) : 0;
                if (got === 0) break;
                chunks.push(chunk.subarray(0, got));
                total += got;
            }
            const end = await run.release();
            for (;;) {
                const chunk = Buffer.alloc(1 << 16);
                const got = fs.readSync(reader, chunk);
                if (got === 0) break;
                chunks.push(chunk.subarray(0, got));
            }
            fs.closeSync(reader);
            assert.deepStrictEqual([end.code, end.signal], [0, null]);
            const samples = wavData(Buffer.concat(chunks));
            assert.strictEqual(samples.length, expected.length);
            assert.ok(samples.equals(expected), 'the device got other samples than the file holds');
        });
    }
});

test('bad input answers 0 and nothing breaks', async (t) => {
    const folder = fs.mkdtempSync(path.join(work, 'folder-'));
    const empty = path.join(work, 'empty.mp3');
    fs.writeFileSync(empty, '');
    const text = path.join(work, 'text.mp3');
    fs.writeFileSync(text, 'This is a note, not a sound.\n');
    const truncated = path.join(work, 'truncated.mp3');
    fs.writeFileSync(truncated, fs.readFileSync(mp3).subarray(0, 200));
    const cases = [
        { name: 'a missing file', file: missing },
        { name: 'a folder', file: folder },
        { name: 'an empty file', file: empty },
        { name: 'a text file named .mp3', file: text },
        { name: 'an MP3 cut short within its first frame', file: truncated },
        { name: 'a path of 64 KB', file: `/${'a'.repeat(64 * 1024)}.wav` },
    ];
    for (const c of cases) {
        await t.test(c.name, async () => {
            const run = await runChild({ calls: [set(c.file), play()] });
            assert.deepStrictEqual(values(run.results), [0, 0]);
            assert.deepStrictEqual([run.code, run.signal], [0, null]);
        });
    }
});

test('after a warm-up, 10,000 rounds of open and play keep file descriptors and memory flat', async () => {
    const run = await runChild({
        calls: [{ fn: 'rounds', options: { path: shortWav, missing, warmUp: 10000, count: 10000 } }],
    });
    const [{ failures, before, after }] = run.results;
    assert.strictEqual(failures, 0);
    assert.ok(after.files <= before.files, `files ${before.files} -> ${after.files}`);
    assert.ok(after.rss - before.rss < 2 * 1024 * 1024, `rss ${before.rss} -> ${after.rss}`);
    assert.deepStrictEqual([run.code, run.signal], [0, null]);
});

test('the module exports its registration entry and nothing else', () => {
    const defined = execFileSync('nm', ['-D', '--defined-only', ADDON], { encoding: 'utf8' })
        .trim()
        .split('\n')
        .map((line) => line.split(/\s+/).pop());
    assert.deepStrictEqual(defined, ['_register_tonekit_']);
});

test('with no sound output at all, a valid file opens and playing answers 0', async () => {
    const run = await runChild({ calls: [set(wav), play()], env: { AUDIODEV: 'nosuchdevice' } });
    assert.deepStrictEqual(values(run.results), [1, 0]);
    assert.strictEqual(run.stderr, '', 'ALSA reports nothing of the player on standard error');
    assert.deepStrictEqual([run.code, run.signal], [0, null]);
});

const nextTick = () => new Promise((resolve) => setImmediate(resolve));

// A FIFO whose reading end is held open and never read: a device that stops taking samples.
function stalledFifo(name) {
    const fifo = path.join(work, name);
    execFileSync('mkfifo', [fifo]);
    const reader = fs.openSync(fifo, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
    // Fills what room the player has left, so that its next write waits for good.
    const fill = () => {
        const filler = fs.openSync(fifo, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK);
        try {
            for (;;) fs.writeSync(filler, Buffer.alloc(1 << 16));
        } catch (error) {
            if (error.code !== 'EAGAIN') throw error;
        } finally {
            fs.closeSync(filler);
        }
    };
    return { fifo, reader, fill };
}

test('the host exits in time while its device has stalled', async (t) => {
    // The library's bound is about 200 ms; the margin is for a loaded machine.
    const BOUND_MS = 2000;
    const cases = [
        { name: 'process.exit()', message: { exit: true } },
        { name: 'the event loop running out', message: { end: true } },
    ];
    for (const [i, c] of cases.entries()) {
        await t.test(c.name, async () => {
            const { fifo, reader, fill } = stalledFifo(`stalled-${i}.fifo`);
            const run = await runChild({
                calls: [set(wav), play()],
                env: { AUDIODEV: `file:FILE=${fifo},FORMAT=raw` },
                hold: true,
            });
            assert.deepStrictEqual(values(run.results), [1, 1]);
            fill();
            const start = process.hrtime.bigint();
            const end = await run.release(c.message);
            const tookMs = Number(process.hrtime.bigint() - start) / 1e6;
            fs.closeSync(reader);
            t.diagnostic(`exit took ${tookMs.toFixed(1)} ms`);
            assert.ok(tookMs < BOUND_MS, `exit took ${tookMs} ms`);
            assert.deepStrictEqual([end.code, end.signal], [0, null]);
        });
    }
});

// Reads a descriptor in small pieces, yielding between them, until every writer has gone.
async function readSlowly(fd) {
    const chunks = [];
    const piece = Buffer.alloc(512);
    for (;;) {
        let n;
        try {
            n = fs.readSync(fd, piece);
        } catch (error) {
            if (error.code !== 'EAGAIN') throw error;
            await nextTick();
            continue;
        }
        if (n === 0) return Buffer.concat(chunks).toString('utf8');
        chunks.push(Buffer.from(piece.subarray(0, n)));
        await nextTick();
    }
}

test('every trace line arrives, in order, through a full pipe and a slow reader', async () => {
    const rounds = 3000;
    const fifo = path.join(work, 'stdout.fifo');
    execFileSync('mkfifo', [fifo]);
    const reader = fs.openSync(fifo, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
    const writer = fs.openSync(fifo, 'w');
    const child = spawn(process.execPath, [TRACE_FLOOD], {
        env: {
            ...process.env,
            AUDIODEV: 'null',
            TONEKIT_CHILD_ADDON: ADDON,
            TONEKIT_ROUNDS: String(rounds),
            TONEKIT_MISSING: missing,
        },
        stdio: ['ignore', writer, 'pipe', 'pipe'],
    });
    fs.closeSync(writer);
    let stderr = '';
    child.stderr.setEncoding('utf8').on('data', (text) => (stderr += text));
    const reports = [];
    let reported = () => {};
    child.stdio[3].setEncoding('utf8').on('data', (text) => {
        reports.push(...text.split('\n').filter(Boolean));
        reported();
    });
    const closed = new Promise((resolve) => child.on('close', (code, signal) => resolve([code, signal])));

    // Nothing is read until the child has filled the pipe.
    while (reports.length === 0) await new Promise((resolve) => (reported = resolve));
    assert.strictEqual(reports[0], 'full');
    const text = await readSlowly(reader);
    fs.closeSync(reader);
    assert.deepStrictEqual(await closed, [0, null], stderr);

    const logged = Number(reports[1]);
    const lines = text.split('\n');
    assert.strictEqual(lines.pop(), '', 'the output ends with a whole line');
    const traces = lines.filter((line) => /^(setAudioFile|playAudio):/.test(line));
    const logs = lines.filter((line) => /^log \d+$/.test(line));
    assert.strictEqual(traces.length + logs.length, lines.length, 'no line is torn or mixed');
    assert.deepStrictEqual(
        traces,
        expectedTrace(Array.from({ length: rounds }, () => [set(missing), play()]).flat())
            .split('\n')
            .slice(0, -1),
    );
    assert.deepStrictEqual(
        logs,
        Array.from({ length: logged }, (_, i) => `log ${i}`),
    );
});
