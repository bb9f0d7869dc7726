// scripts/check_layers.mjs on small made-up projects: an include that
// follows the declared dependencies passes, one pointing the wrong way (or
// into a library not declared) fails with its file and line.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { test } from 'node:test';

const SCRIPT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'scripts', 'check_layers.mjs');

const CMAKE = `olb_subsystem(low LIBS Threads::Threads)
olb_subsystem(middle DEPS low)
olb_subsystem(high DEPS middle low LIBS CLI11::CLI11)
add_executable(olb-runner src/main.cpp)
target_link_libraries(olb-runner PRIVATE olb_high)
`;

// A project with the three libraries above; `files` maps a path under src/
// to its text.
function project(files) {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'olb-layers-'));
    fs.writeFileSync(path.join(root, 'CMakeLists.txt'), CMAKE);
    for (const [file, text] of Object.entries(files)) {
        fs.mkdirSync(path.dirname(path.join(root, 'src', file)), { recursive: true });
        fs.writeFileSync(path.join(root, 'src', file), text);
    }
    return root;
}

function check(root) {
    return spawnSync('node', [SCRIPT, root], { encoding: 'utf8' });
}

const CASES = [
    {
        name: 'includes along the declared dependencies pass',
        files: {
            'low/a.h': '#include <string>\n',
            'middle/b.cpp': '#include "middle/b.h"\n#include "low/a.h"\n',
            'high/c.cpp': '#include "middle/b.h"\n#include "low/a.h"\n#include "fakes/x.h"\n',
            'main.cpp': '#include "high/c.h"\n',
        },
        status: 0,
        errors: [],
    },
    {
        name: 'a lower library including a higher one fails with its line',
        files: { 'low/a.cpp': '#include "low/a.h"\n\n  #  include "middle/b.h"\n' },
        status: 1,
        errors: [
            'src/low/a.cpp:3: low includes middle/, which it does not declare (olb_subsystem(low DEPS …) in CMakeLists.txt)',
        ],
    },
    {
        name: 'a library reaching past the one it declares fails',
        files: { 'middle/b.h': '#include "high/c.h"\n', 'high/c.h': '#include "low/a.h"\n' },
        status: 1,
        errors: [
            'src/middle/b.h:1: middle includes high/, which it does not declare (olb_subsystem(middle DEPS …) in CMakeLists.txt)',
        ],
    },
    {
        name: "main() may include only what the executable links",
        files: { 'main.cpp': '#include "high/c.h"\n#include "low/a.h"\n' },
        status: 1,
        errors: [
            'src/main.cpp:2: olb-runner includes low/, which it does not declare (target_link_libraries(olb-runner …) in CMakeLists.txt)',
        ],
    },
];

for (const c of CASES) {
    test(c.name, () => {
        const result = check(project(c.files));
        assert.equal(result.status, c.status, result.stderr);
        const lines = result.stderr.split('\n').filter((line) => line.startsWith('src/'));
        assert.deepEqual(lines, c.errors);
    });
}

test('the project itself follows its declared dependencies', () => {
    const result = check(path.resolve(path.dirname(SCRIPT), '..'));
    assert.equal(result.status, 0, result.stderr);
});
