#!/usr/bin/env node
'use strict';
// quarvel-json itself, built for Node.js: the same command line, output and statuses as the
// native program, one job at a time (`npx quarvel-json --help`).
require('../wasm/quarvel-json.cjs');
