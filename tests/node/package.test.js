'use strict';
// The npm package as a user installs it, offline into an empty project: the tarball that the
// build packs, and a checkout's src/windows folder as npm installs a folder (linked, or packed
// into a copy). Each builds the addon and the media library from sources against the running
// node's headers; `require('tonekit')` then opens and plays a sound. `npm pack` in the folder
// gives the build's tarball, and a folder without its checkout fails at once, in one line.
const test = require('node:test');
const assert = require('node:assert');
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const PACKAGE = process.env.TONEKIT_PACKAGE;
const FIXTURE = process.env.TONEKIT_FIXTURE;
const CHECKOUT = process.env.TONEKIT_CHECKOUT;
for (const [name, value] of Object.entries({ PACKAGE, FIXTURE, CHECKOUT }))
    assert.ok(value, `TONEKIT_${name} is not set; run the tests through ctest`);

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tonekit-package-'));
test.after(() => fs.rmSync(work, { recursive: true, force: true }));

const npmEnv = { ...process.env, npm_config_cache: path.join(work, 'npm-cache') };
const OFFLINE = ['--offline', '--no-audit', '--no-fund', '--foreground-scripts'];

function freshFolder(name) {
    return fs.mkdtempSync(path.join(work, `${name}-`));
}

function npmInstall(project, args) {
    execFileSync('npm', ['install', ...OFFLINE, ...args], {
        cwd: project,
        env: npmEnv,
        stdio: ['ignore', 'ignore', 'inherit'],
    });
}

// What an install or a pack run in the real checkout may have left in src/windows; the copies
// leave it out, and the test writes nothing into the real checkout.
const WINDOWS = path.join(CHECKOUT, 'src', 'windows');
const LEFTOVERS = ['build', 'platform', 'node_modules'].map((name) => path.join(WINDOWS, name));
function copyTree(from, to) {
    fs.cpSync(from, to, { recursive: true, filter: (source) => !LEFTOVERS.includes(source) });
}

// The folders the addon is built from, in the checkout's layout.
function copyOfCheckout() {
    const copy = freshFolder('checkout');
    copyTree(path.join(CHECKOUT, 'platform'), path.join(copy, 'platform'));
    copyTree(WINDOWS, path.join(copy, 'src', 'windows'));
    return copy;
}

function assertPlays(project) {
    const sound = path.join(project, 'tone.wav');
    execFileSync(FIXTURE, ['tone', sound, '0.5', '440']);
    const script =
        "const t = require('tonekit');" +
        'const results = [t.setAudioFile(process.argv[1]), t.playAudio()];' +
        "require('node:fs').writeSync(3, JSON.stringify(results));";
    const out = path.join(project, 'results.json');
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
}

// Every file of a packed tarball, by its path inside the package, with its text.
function packedFiles(tarball) {
    const into = freshFolder('unpacked');
    execFileSync('tar', ['-xzf', tarball, '-C', into]);
    const root = path.join(into, 'package');
    const files = {};
    for (const entry of fs.readdirSync(root, { recursive: true })) {
        const file = path.join(root, entry);
        if (fs.statSync(file).isFile()) files[entry] = fs.readFileSync(file, 'utf8');
    }
    return files;
}

test('npm installs the packed tarball offline, and require("tonekit") plays', () => {
    const project = freshFolder('project');
    npmInstall(project, [PACKAGE]);

    const installed = path.join(project, 'node_modules', 'tonekit');
    const manifest = JSON.parse(fs.readFileSync(path.join(installed, 'package.json'), 'utf8'));
    assert.strictEqual(manifest.name, 'tonekit');
    const types = fs.readFileSync(path.join(installed, manifest.types), 'utf8');
    for (const name of ['setAudioFile', 'playAudio'])
        assert.match(types, new RegExp(`export function ${name}\\(`));
    assertPlays(project);
});

const folderInstalls = [
    // Whether a folder is linked or copied by default changed between npm versions
    // (Debian's npm 9 copies it): each case names what it wants.
    { how: 'linked to the checkout', args: ['--install-links=false'], linked: true },
    { how: 'packed into a copy (--install-links)', args: ['--install-links'], linked: false },
];
for (const { how, args, linked } of folderInstalls) {
    test(`npm installs a checkout's src/windows ${how}, and require("tonekit") plays`, () => {
        const checkout = copyOfCheckout();
        const project = freshFolder('project');
        npmInstall(project, [...args, path.join(checkout, 'src', 'windows')]);

        const installed = path.join(project, 'node_modules', 'tonekit');
        assert.strictEqual(fs.lstatSync(installed).isSymbolicLink(), linked);
        assertPlays(project);
    });
}

test("npm pack in a checkout's src/windows gives the package that the build packs", () => {
    const folder = path.join(copyOfCheckout(), 'src', 'windows');
    const destination = freshFolder('packed');
    execFileSync('npm', ['pack', '--offline', '--silent', '--pack-destination', destination], {
        cwd: folder,
        env: npmEnv,
        stdio: ['ignore', 'ignore', 'inherit'],
    });
    const [tarball] = fs.readdirSync(destination);
    assert.strictEqual(tarball, path.basename(PACKAGE));
    assert.deepStrictEqual(packedFiles(path.join(destination, tarball)), packedFiles(PACKAGE));
});

test('src/windows without its checkout fails at once, in one line that names the route', () => {
    const alone = freshFolder('alone');
    copyTree(WINDOWS, alone);
    const project = freshFolder('project');
    const install = spawnSync('npm', ['install', ...OFFLINE, alone], {
        cwd: project,
        env: npmEnv,
        encoding: 'utf8',
    });
    assert.notStrictEqual(install.status, 0);
    const ours = `${install.stdout}${install.stderr}`
        .split('\n')
        .filter((line) => line.includes('tonekit:'));
    assert.deepStrictEqual(ours, [
        "tonekit: this copy lacks the media library's sources; install tonekit from a " +
            'checkout (npm install <checkout>/src/windows) or from the tarball that ' +
            '`npm pack` makes in that folder',
    ]);
    assert.doesNotMatch(install.stderr, /CMake/);
    assert.strictEqual(fs.existsSync(path.join(alone, 'build')), false);
});
