// Times the reference pixelmatch on two raw RGBA files, the comparison call alone (reading the
// files and starting node are outside the timing), and prints the count and the median.
//   node pixelmatch_timing.js NODE_MODULES WIDTH HEIGHT EXPECTED.raw ACTUAL.raw RUNS
// prints "count N median_ms M".
'use strict';
const fs = require('fs');
const path = require('path');
const [modules, width, height, expectedPath, actualPath, runs] = process.argv.slice(2);
const pixelmatch = require(path.join(modules, 'pixelmatch'));
const expected = fs.readFileSync(expectedPath);
const actual = fs.readFileSync(actualPath);
const diff = new Uint8Array(expected.length);
const options = { threshold: 0.1, includeAA: false };
let count = pixelmatch(expected, actual, diff, Number(width), Number(height), options); // warm-up
const times = [];
for (let run = 0; run < Number(runs); ++run) {
    const start = process.hrtime.bigint();
    count = pixelmatch(expected, actual, diff, Number(width), Number(height), options);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
times.sort((a, b) => a - b);
process.stdout.write(`count ${count} median_ms ${times[Math.floor(times.length / 2)]}\n`);
