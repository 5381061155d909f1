// Runs the reference pixelmatch on raw RGBA files and writes its count and diff image.
//   node pixelmatch-run.js NODE_MODULES WIDTH HEIGHT EXPECTED.raw ACTUAL.raw THRESHOLD INCLUDE_AA DIFF.raw
// prints the number of differing pixels on standard output.
'use strict';
const fs = require('fs');
const path = require('path');
const [modules, width, height, expectedPath, actualPath, threshold, includeAA, diffPath] = process.argv.slice(2);
const pixelmatch = require(path.join(modules, 'pixelmatch'));
const expected = fs.readFileSync(expectedPath);
const actual = fs.readFileSync(actualPath);
const diff = new Uint8Array(expected.length);
const count = pixelmatch(expected, actual, diff, Number(width), Number(height),
    { threshold: Number(threshold), includeAA: includeAA === 'true' });
fs.writeFileSync(diffPath, diff);
process.stdout.write(String(count) + '\n');
