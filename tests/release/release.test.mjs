// The release executables and what is published with them, as `make release`
// leaves them in OLB_DIST_DIR (default dist/): that they need no shared
// library, that the linux-x64 one starts, and that the digest files and the
// update manifest describe both. Also the manifest writer's address and notes handling.
//
// The executable is the standalone build, whose update check would contact
// the real update service: it runs only `--version` (answered before any
// check) and commands with `--no-update-check`, and, where the system
// allows it, in a network namespace of its own without any network at all.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

// The service keys the program would take from the environment: a developer's
// own keys must never reach a test.
for (const name of ['OLB_PLATFORM_API_KEY', 'OPENROUTER_API_KEY', 'OPENAI_API_KEY', 'ANTHROPIC_API_KEY']) {
    delete process.env[name];
}

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const DIST = path.resolve(ROOT, process.env.OLB_DIST_DIR || 'dist');
const NAME = 'olb-runner-linux-x64';
const EXE = path.join(DIST, NAME);
const LINUX_KEYS = ['linux-x64', 'linux-arm64'];
const KEYS = [...LINUX_KEYS, 'windows-x64'];
// The published file of a platform key.
const fileOf = (key) => `olb-runner-${key}${key.startsWith('windows') ? '.exe' : ''}`;
const MANIFEST_WRITER = path.join(ROOT, 'scripts', 'lib', 'release_manifest.mjs');
const RELEASE_SCRIPT = path.join(ROOT, 'scripts', 'release.sh');
const BUILD_DIR = path.resolve(ROOT, process.env.OLB_RELEASE_BUILD_DIR || 'build-release');


const OFFLINE = spawnSync('unshare', ['-rn', 'true']).status === 0;

function runExe(home, args) {
    const [command, commandArgs] = OFFLINE ? ['unshare', ['-rn', EXE, ...args]] : [EXE, args];
    return spawnSync(command, commandArgs, {
        encoding: 'utf8',
        cwd: home,
        env: { ...process.env, HOME: home, NO_COLOR: '1' },
        timeout: 30000,
    });
}

function neededLibraries(file) {
    const result = spawnSync('readelf', ['-d', file], { encoding: 'utf8' });
    assert.equal(result.status, 0, result.stderr);
    return [...result.stdout.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
}

describe('release executable', () => {
    let home;
    before(() => {
        home = fs.mkdtempSync(path.join(os.tmpdir(), 'olb-release-home-'));
    });
    after(() => fs.rmSync(home, { recursive: true, force: true }));

    test('both Linux executables are fully static: no NEEDED entry, no program interpreter', () => {
        for (const key of LINUX_KEYS) {
            const file = path.join(DIST, `olb-runner-${key}`);
            assert.deepEqual(neededLibraries(file), [], key);
            const headers = spawnSync('readelf', ['-l', '-W', file], { encoding: 'utf8' });
            assert.equal(headers.status, 0, headers.stderr);
            assert.doesNotMatch(headers.stdout, /INTERP/, key);
        }
    });

    test('both are stripped and built for their machine', () => {
        const machines = { 'linux-x64': /Advanced Micro Devices X86-64/, 'linux-arm64': /AArch64/ };
        for (const key of LINUX_KEYS) {
            const file = path.join(DIST, `olb-runner-${key}`);
            const sections = spawnSync('readelf', ['-S', '-W', file], { encoding: 'utf8' });
            assert.equal(sections.status, 0, sections.stderr);
            assert.doesNotMatch(sections.stdout, /\.symtab/, key);
            const header = spawnSync('readelf', ['-h', file], { encoding: 'utf8' });
            assert.match(header.stdout, machines[key], key);
        }
    });

    test('the Windows executable imports only Windows\' own DLLs, for x86-64, stripped', () => {
        const file = path.join(DIST, fileOf('windows-x64'));
        const headers = spawnSync('x86_64-w64-mingw32-objdump', ['-p', file], { encoding: 'utf8', maxBuffer: 1 << 28 });
        assert.equal(headers.status, 0, headers.stderr);
        assert.match(headers.stdout, /file format pei-x86-64/);
        const dlls = [...headers.stdout.matchAll(/DLL Name: (\S+)/g)].map((m) => m[1].toLowerCase());
        const system = new Set(['kernel32', 'advapi32', 'ws2_32', 'crypt32', 'bcrypt', 'shell32', 'user32',
                                'msvcrt', 'ucrtbase', 'secur32', 'ncrypt', 'mswsock', 'iphlpapi', 'ole32']);
        assert.ok(dlls.length > 0);
        assert.deepEqual(dlls.filter((dll) => !system.has(dll.replace(/\.dll$/, ''))), []);
        const symbols = spawnSync('x86_64-w64-mingw32-objdump', ['-t', file], { encoding: 'utf8', maxBuffer: 1 << 28 });
        assert.doesNotMatch(symbols.stdout, /\[\s*\d+\]\(sec/);
    });

    test('--version prints the version the manifest publishes', () => {
        const manifest = JSON.parse(fs.readFileSync(path.join(DIST, 'manifest.json'), 'utf8'));
        const result = runExe(home, ['--version']);
        assert.equal(result.status, 0, result.stderr);
        assert.equal(result.stdout, `olb-runner ${manifest.version}\n`);
    });

    test('--no-update-check help lists the commands', () => {
        const result = runExe(home, ['--no-update-check', 'help']);
        assert.equal(result.status, 0, result.stderr);
        assert.match(result.stdout, /Available Commands:/);
        assert.match(result.stdout, /olb-runner update\s+Check for and install updates/);
    });
});

describe('published files', () => {
    const bytes = (name) => fs.readFileSync(path.join(DIST, name));
    const sha256 = (data) => crypto.createHash('sha256').update(data).digest('hex');

    test('the manifest describes every executable by file name', () => {
        const manifest = JSON.parse(fs.readFileSync(path.join(DIST, 'manifest.json'), 'utf8'));
        assert.match(manifest.version, /^\d+(\.\d+)*$/);
        assert.equal(manifest.release_notes, '');
        assert.deepEqual(Object.keys(manifest.downloads), KEYS);
        for (const key of KEYS) {
            const name = fileOf(key);
            const data = bytes(name);
            // Without a base address there is no `url`: the program resolves the name itself.
            assert.deepEqual(manifest.downloads[key], {
                filename: name,
                sha256: sha256(data),
                size: data.length,
            });
        }
    });

    test('the digest files check with sha256sum', () => {
        for (const key of KEYS) {
            const name = fileOf(key);
            const text = fs.readFileSync(path.join(DIST, `${name}.sha256`), 'utf8');
            assert.equal(text, `${sha256(bytes(name))}  ${name}\n`);
            const result = spawnSync('sha256sum', ['--check', '--strict', `${name}.sha256`], {
                cwd: DIST,
                encoding: 'utf8',
            });
            assert.equal(result.status, 0, result.stdout + result.stderr);
        }
    });
});

describe('manifest writer', () => {
    let dir;
    before(() => {
        dir = fs.mkdtempSync(path.join(os.tmpdir(), 'olb-release-manifest-'));
    });
    after(() => fs.rmSync(dir, { recursive: true, force: true }));

    const DIGEST = 'AB'.repeat(32);
    function write(extra, notesText) {
        const args = ['--version', '0.2.0', '--key', 'linux-x64', '--filename', NAME, '--sha256', DIGEST,
                      '--size', '1234', ...extra];
        if (notesText !== undefined) {
            const notes = path.join(dir, 'notes.txt');
            fs.writeFileSync(notes, notesText);
            args.push('--notes', notes);
        }
        return spawnSync('node', [MANIFEST_WRITER, ...args], { encoding: 'utf8' });
    }

    test('a base address gives the full url; notes keep their text but the last line break', () => {
        const cases = [
            { base: 'https://downloads.example.test/olb/0.2.0', url: `https://downloads.example.test/olb/0.2.0/${NAME}` },
            { base: 'https://downloads.example.test/olb/', url: `https://downloads.example.test/olb/${NAME}` },
            { base: 'http://127.0.0.1:8080', url: `http://127.0.0.1:8080/${NAME}` },
        ];
        for (const { base, url } of cases) {
            const result = write(['--base-url', base], 'Faster start "now" — ünïcode\nsecond line\n');
            assert.equal(result.status, 0, result.stderr);
            const manifest = JSON.parse(result.stdout);
            assert.equal(manifest.release_notes, 'Faster start "now" — ünïcode\nsecond line');
            assert.deepEqual(manifest.downloads['linux-x64'], {
                filename: NAME,
                url,
                sha256: DIGEST.toLowerCase(),
                size: 1234,
            });
        }
    });

    test('bad input is one line on stderr, exit status 1 and no manifest', () => {
        const cases = [
            { extra: ['--base-url', 'ftp://downloads.example.test/olb'], error: /--base-url must be/ },
            { extra: ['--base-url', 'https://downloads.example.test/olb?x=1'], error: /--base-url must be/ },
            { extra: ['--base-url', 'not an address'], error: /--base-url is not an address/ },
            { extra: ['--notes', '/nonexistent/notes.txt'], error: /cannot read the release notes file/ },
            { extra: [], notes: Buffer.from([0x66, 0xff, 0x0a]), error: /is not UTF-8 text/ },
            { extra: ['--colour', 'red'], error: /unknown argument '--colour'/ },
            { extra: ['--key', 'linux-x64', '--filename', NAME, '--sha256', DIGEST, '--size', '1'],
              error: /--key linux-x64 is given twice/ },
            { extra: ['--key', 'linux-arm64', '--filename', NAME, '--size', '1'], error: /--sha256 is required/ },
        ];
        for (const { extra, notes, error } of cases) {
            const result = write(extra, notes);
            assert.equal(result.status, 1, `${extra}: ${result.stdout}`);
            assert.equal(result.stdout, '');
            assert.match(result.stderr, error);
            assert.equal(result.stderr.trim().split('\n').length, 1, result.stderr);
        }
    });
});

describe('release script', () => {
    let dir;
    before(() => {
        dir = fs.mkdtempSync(path.join(os.tmpdir(), 'olb-release-dist-'));
    });
    after(() => fs.rmSync(dir, { recursive: true, force: true }));

    const release = (args) =>
        spawnSync(RELEASE_SCRIPT, ['--dist', dir, ...args], {
            encoding: 'utf8',
            env: { ...process.env, BUILD_DIR },
            timeout: 300000,
        });

    test('rejects bad arguments before building and writes nothing', () => {
        const cases = [
            { args: ['--base-url', 'ftp://downloads.example.test/olb'], status: 1, error: /--base-url must be/ },
            { args: ['--notes', path.join(dir, 'missing.txt')], status: 1, error: /cannot read the release notes/ },
            { args: ['--colour', 'red'], status: 2, error: /unknown argument '--colour'/ },
            { args: ['--notes'], status: 2, error: /--notes needs a value/ },
        ];
        for (const { args, status, error } of cases) {
            const result = release(args);
            assert.equal(result.status, status, `${args}: ${result.stdout}${result.stderr}`);
            assert.match(result.stderr, error);
            assert.deepEqual(fs.readdirSync(dir), []);
        }
    });

    test('--base-url and --notes reach the manifest of the built executable', (t) => {
        if (!fs.existsSync(path.join(BUILD_DIR, 'CMakeCache.txt'))) {
            t.skip(`no release build tree in ${BUILD_DIR}`);
            return;
        }
        const notes = path.join(os.tmpdir(), `olb-release-notes-${process.pid}.txt`);
        fs.writeFileSync(notes, 'Release "notes"\n');
        try {
            const result = release(['--base-url', 'https://downloads.example.test/olb/', '--notes', notes]);
            assert.equal(result.status, 0, result.stdout + result.stderr);
        } finally {
            fs.rmSync(notes, { force: true });
        }
        const manifest = JSON.parse(fs.readFileSync(path.join(dir, 'manifest.json'), 'utf8'));
        assert.equal(manifest.release_notes, 'Release "notes"');
        const names = KEYS.map(fileOf);
        for (const [i, key] of KEYS.entries()) {
            const data = fs.readFileSync(path.join(dir, names[i]));
            assert.deepEqual(manifest.downloads[key], {
                filename: names[i],
                url: `https://downloads.example.test/olb/${names[i]}`,
                sha256: crypto.createHash('sha256').update(data).digest('hex'),
                size: data.length,
            });
        }
        assert.deepEqual(fs.readdirSync(dir).sort(),
                         ['manifest.json', ...names, ...names.map((n) => `${n}.sha256`)].sort());
    });
});
