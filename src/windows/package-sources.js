'use strict';
// Where the sources that the install step compiles lie, and how this folder becomes a
// package that builds on its own. npm packs only what is inside this folder, but the addon
// also compiles the media library and the library loader, which live at the checkout's root.
// `files` in package.json is the package's content: its entries under platform/ come from the
// checkout's root, the others are this folder's own files.
//
//   node package-sources.js         (npm's prepare step) copies the platform/ entries from the
//                                   checkout into this folder, so that `npm pack` and an
//                                   install that packs this folder carry them
//   node package-sources.js DEST    puts the whole package, as npm would pack it, into DEST
const fs = require('node:fs');
const path = require('node:path');

const manifest = JSON.parse(fs.readFileSync(path.join(__dirname, 'package.json'), 'utf8'));
const entries = manifest.files;
const fromCheckoutRoot = (entry) => entry.startsWith('platform/');

// The checkout's root when this folder is a checkout's src/windows, else null.
function checkoutRoot() {
    const root = path.resolve(__dirname, '..', '..');
    const ownFolder = path.join(root, 'src', 'windows');
    const isCheckout =
        fs.existsSync(path.join(root, 'platform', 'mci', 'CMakeLists.txt')) &&
        fs.existsSync(ownFolder) &&
        fs.realpathSync(ownFolder) === fs.realpathSync(__dirname);
    return isCheckout ? root : null;
}

// The folder that holds platform/ for the build: the checkout's root, or this folder when it
// is a package that carries the sources; null when neither has them.
function sourceRoot() {
    const checkout = checkoutRoot();
    if (checkout) return checkout;
    const carried = entries.filter(fromCheckoutRoot);
    return carried.every((entry) => fs.existsSync(path.join(__dirname, entry))) ? __dirname : null;
}

function copyEntries(root, selected, destination) {
    for (const entry of selected) {
        const source = path.join(fromCheckoutRoot(entry) ? root : __dirname, entry);
        fs.mkdirSync(path.dirname(path.join(destination, entry)), { recursive: true });
        fs.copyFileSync(source, path.join(destination, entry));
    }
}

function bundle(destination) {
    const root = checkoutRoot();
    if (!destination) {
        // A package outside a checkout already carries its sources.
        if (!root) return;
        fs.rmSync(path.join(__dirname, 'platform'), { recursive: true, force: true });
        copyEntries(root, entries.filter(fromCheckoutRoot), __dirname);
        return;
    }
    if (!root) throw new Error(`${__dirname} is not the src/windows folder of a checkout`);
    fs.mkdirSync(destination, { recursive: true });
    copyEntries(root, ['package.json', ...entries], destination);
}

if (require.main === module) bundle(process.argv[2]);

module.exports = { sourceRoot };
