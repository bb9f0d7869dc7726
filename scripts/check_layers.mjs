#!/usr/bin/env node
// Checks that every library under src/ includes only its own headers and
// those of the libraries it declares in CMakeLists.txt
// (`olb_subsystem(<name> DEPS <library>...)`; for src/main.cpp, the
// libraries olb-runner links), so that an include pointing the wrong way
// fails `make test` with its line:
//
//   node scripts/check_layers.mjs [ROOT]
//
// ROOT is the project's root (default: the current directory). Exits 0 when
// every include follows the declared dependencies, 1 with one line per
// wrong-way include, 2 when CMakeLists.txt declares no library.
import fs from 'node:fs';
import path from 'node:path';

const root = path.resolve(process.argv[2] || '.');

// name -> the libraries it declares, from the olb_subsystem(...) calls.
function declaredLibraries(cmakeText) {
    const libraries = new Map();
    for (const call of cmakeText.matchAll(/^\s*olb_subsystem\(([^)]*)\)/gm)) {
        const [name, ...words] = call[1].trim().split(/\s+/);
        const deps = [];
        let inDeps = false;
        for (const word of words) {
            if (word === 'DEPS' || word === 'LIBS') {
                inDeps = word === 'DEPS';
            } else if (inDeps) {
                deps.push(word);
            }
        }
        libraries.set(name, new Set(deps));
    }
    return libraries;
}

// The libraries the executable links: target_link_libraries(olb-runner PRIVATE olb_<name>...).
function programLibraries(cmakeText) {
    const call = cmakeText.match(/^\s*target_link_libraries\(olb-runner\s+PRIVATE\s+([^)]*)\)/m);
    const words = call ? call[1].trim().split(/\s+/) : [];
    return new Set(words.filter((word) => word.startsWith('olb_')).map((word) => word.slice(4)));
}

const cmakeText = fs.readFileSync(path.join(root, 'CMakeLists.txt'), 'utf8');
const libraries = declaredLibraries(cmakeText);
if (libraries.size === 0) {
    console.error('check_layers: CMakeLists.txt declares no olb_subsystem');
    process.exit(2);
}
const owners = [...libraries.keys()].map((name) => [
    name,
    path.join('src', name),
    libraries.get(name),
    `olb_subsystem(${name} DEPS …)`,
]);
owners.push(['olb-runner', path.join('src', 'main.cpp'), programLibraries(cmakeText), 'target_link_libraries(olb-runner …)']);

function sourcesOf(relative) {
    const full = path.join(root, relative);
    if (!fs.existsSync(full)) {
        return [];
    }
    if (fs.statSync(full).isFile()) {
        return [relative];
    }
    return fs
        .readdirSync(full)
        .filter((file) => /\.(h|cpp)$/.test(file))
        .sort()
        .map((file) => path.join(relative, file));
}

const wrong = [];
let files = 0;
for (const [name, where, deps, declaration] of owners) {
    for (const file of sourcesOf(where)) {
        files += 1;
        const lines = fs.readFileSync(path.join(root, file), 'utf8').split('\n');
        lines.forEach((line, index) => {
            const include = line.match(/^\s*#\s*include\s+"([^"/]+)\/[^"]*"/);
            if (!include) {
                return;
            }
            const target = include[1];
            if (target !== name && libraries.has(target) && !deps.has(target)) {
                wrong.push(
                    `${file}:${index + 1}: ${name} includes ${target}/, which it does not declare ` +
                        `(${declaration} in CMakeLists.txt)`,
                );
            }
        });
    }
}

if (wrong.length > 0) {
    console.error(wrong.join('\n'));
    console.error(`check_layers: ${wrong.length} include(s) against the declared dependencies`);
    process.exit(1);
}
console.log(`check_layers: ${files} files, every include follows the declared dependencies`);
