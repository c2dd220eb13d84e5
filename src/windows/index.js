'use strict';
// The addon that the install step built from this package's sources.
module.exports = require('./build/bin/tonekit.node');
