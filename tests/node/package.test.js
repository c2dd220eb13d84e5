'use strict';
// The npm package as a user installs it: the tarball that `npm pack` made, installed offline
// into an empty folder, builds the addon and the media library from its own sources against
// the running node's headers; `require('tonekit')` then opens and plays a sound.
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const PACKAGE = process.env.TONEKIT_PACKAGE;
const FIXTURE = process.env.TONEKIT_FIXTURE;
for (const [name, value] of Object.entries({ PACKAGE, FIXTURE }))
    assert.ok(value, `TONEKIT_${name} is not set; run the tests through ctest`);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tonekit-package-'));
test.after(() => fs.rmSync(work, { recursive: true, force: true }));

test('npm installs the packed tarball offline, and require("tonekit") plays', () => {
    const project = path.join(work, 'project');
    fs.mkdirSync(project);
    execFileSync(
        'npm',
        ['install', '--offline', '--no-audit', '--no-fund', '--foreground-scripts', PACKAGE],
        {
            cwd: project,
            env: { ...process.env, npm_config_cache: path.join(work, 'npm-cache') },
            stdio: ['ignore', 'ignore', 'inherit'],
        },
    );

    const installed = path.join(project, 'node_modules', 'tonekit');
    const manifest = JSON.parse(fs.readFileSync(path.join(installed, 'package.json'), 'utf8'));
    assert.strictEqual(manifest.name, 'tonekit');
    const types = fs.readFileSync(path.join(installed, manifest.types), 'utf8');
    for (const name of ['setAudioFile', 'playAudio'])
        assert.match(types, new RegExp(`export function ${name}\\(`));

    const sound = path.join(work, 'tone.wav');
    execFileSync(FIXTURE, ['tone', sound, '0.5', '440']);
    const script =
        "const t = require('tonekit');" +
        'const results = [t.setAudioFile(process.argv[1]), t.playAudio()];' +
        "require('node:fs').writeSync(3, JSON.stringify(results));";
    const out = path.join(work, 'results.json');
    const resultsFd = fs.openSync(out, 'w');
    const trace = execFileSync(process.execPath, ['-e', script, sound], {
        cwd: project,
        env: { ...process.env, AUDIODEV: 'null' },
        encoding: 'utf8',
        stdio: ['ignore', 'pipe', 'inherit', resultsFd],
    });
    fs.closeSync(resultsFd);
    assert.deepStrictEqual(JSON.parse(fs.readFileSync(out, 'utf8')), [1, 1]);
    assert.strictEqual(
        trace,
        'setAudioFile:---start----\nsetAudioFile:---end----\n' +
            'playAudio:---start----\nplayAudio:---end----\n',
    );
});
