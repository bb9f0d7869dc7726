// The Wine launcher (write_launcher.sh) passes a Windows program what a
// Linux program would get: its arguments as given, its standard streams
// byte for byte, its exit status, Ctrl+C as a console control event, and
// the test's HOME as its APPDATA. Checked with a small Windows program
// (launcher_probe.cpp) built here with MinGW, in the prefix of
// OLB_WINE_PREFIX or the one scripts/wine_prefix.sh prepares.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const ROOT = path.resolve(HERE, '..', '..');
const COMPILER = 'x86_64-w64-mingw32-g++-posix';
// Network namespaces need root (or a user namespace the system allows).
const NAMESPACES = spawnSync('unshare', ['-n', 'true']).status === 0;

function run(command, args, options = {}) {
    const result = spawnSync(command, args, { encoding: 'utf8', timeout: 120000, ...options });
    assert.equal(result.status, 0, `${command} ${args.join(' ')}: ${result.stderr}`);
    return result.stdout;
}

// Runs the probe through the launcher; `env` replaces the environment's
// entries it names, an undefined value removes one.
function probe(launcher, args, { env = {}, input, cwd } = {}) {
    const environment = { ...process.env, ...env };
    for (const [name, value] of Object.entries(env)) {
        if (value === undefined) {
            delete environment[name];
        }
    }
    return spawnSync(launcher, args, { env: environment, input, cwd, timeout: 60000 });
}

describe('Wine launcher', () => {
    let dir;
    let launcher;
    before(() => {
        dir = fs.mkdtempSync(path.join(os.tmpdir(), 'olb-wine-launcher-'));
        const exe = path.join(dir, 'launcher_probe.exe');
        run(COMPILER, ['-std=c++20', '-static', '-O2', '-o', exe,
            path.join(HERE, 'launcher_probe.cpp'), '-lshell32', '-lws2_32']);
        const prefix = process.env.OLB_WINE_PREFIX ||
            run(path.join(ROOT, 'scripts', 'wine_prefix.sh'), ['--session', '60']).trim();
        launcher = path.join(dir, 'olb-runner-wine');
        run(path.join(HERE, 'write_launcher.sh'), [exe, prefix, launcher]);
    });
    after(() => fs.rmSync(dir, { recursive: true, force: true }));

    test('arguments arrive as given, and the working directory is on drive Z:', () => {
        const args = ['a b', 'q"uo\\"te', "it's", 'ünï€ 日本', '', 'back\\slash\\', '%PATH%', '*', '-x=1'];
        const r = probe(launcher, ['args', ...args], { cwd: dir, env: { HOME: dir } });
        assert.equal(r.status, 0, r.stderr.toString());
        const lines = r.stdout.toString().split('\n');
        assert.deepEqual(lines.slice(0, args.length), args.map((arg) => `[${arg}]`));
        assert.equal(lines[args.length + 1], `CWD=Z:${dir.replaceAll('/', '\\')}`);
    });

    test('APPDATA is HOME on drive Z:, and empty without HOME', () => {
        const home = path.join(dir, 'home ü');
        const cases = [
            { name: 'HOME with a space and a non-ASCII letter', home, appdata: `Z:${home.replaceAll('/', '\\')}` },
            { name: 'HOME unset', home: undefined, appdata: '' },
            { name: 'HOME empty', home: '', appdata: '' },
        ];
        for (const c of cases) {
            const r = probe(launcher, ['args'], { cwd: dir, env: { HOME: c.home } });
            assert.equal(r.status, 0, `${c.name}: ${r.stderr}`);
            const seen = r.stdout.toString().split('\n').find((line) => line.startsWith('APPDATA='));
            assert.equal(seen, `APPDATA=${c.appdata}`, c.name);
        }
    });

    test('standard input and output pass byte for byte, standard error apart, with the exit status', () => {
        const input = crypto.randomBytes(300 * 1024);
        const r = probe(launcher, ['cat', '7'], { input });
        assert.equal(r.status, 7);
        assert.ok(Buffer.compare(r.stdout, input) === 0, 'standard output differs from the input');
        assert.equal(r.stderr.toString(), `${input.length}\n`);
    });

    // Wine makes sockets in the wineserver: with the host's server, a program
    // in a network namespace of its own would still reach the host's
    // loopback.
    test('in a network namespace of its own the program gets a wineserver there', {
        skip: !NAMESPACES && 'network namespaces are not available here',
    }, async () => {
        const server = net.createServer((socket) => socket.end());
        await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
        const port = String(server.address().port);
        try {
            const connect = (command, args, env) =>
                new Promise((resolve) => {
                    const child = spawn(command, args, { env: { ...process.env, HOME: dir, ...env } });
                    let output = '';
                    child.stdout.on('data', (chunk) => (output += chunk));
                    child.on('close', (status) => resolve({ status, output }));
                });
            const host = await connect(launcher, ['connect', port], {});
            assert.deepEqual(host, { status: 0, output: 'connected\n' });
            const own = await connect('unshare', ['-n', launcher, 'args', 'x'], { OLB_WINE_OWN_SERVER: '1' });
            assert.equal(own.status, 0, own.output);
            assert.ok(own.output.includes(`APPDATA=Z:${dir.replaceAll('/', '\\')}\n`), own.output);
            const inside = await connect('unshare', ['-n', launcher, 'connect', port], { OLB_WINE_OWN_SERVER: '1' });
            assert.deepEqual(inside, { status: 0, output: 'not connected\n' });
        } finally {
            server.close();
        }
    });

    // The desktop's opener is a script in PATH that writes what it was
    // given to a log, as in the viewer's tests.
    test('an address or a page file opens in the Linux desktop\'s browser', async () => {
        const bin = path.join(dir, 'bin');
        const log = path.join(dir, 'opened.log');
        fs.mkdirSync(bin, { recursive: true });
        fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
        const page = path.join(dir, 'my report #1.html');
        fs.writeFileSync(page, '<html></html>');
        const env = { PATH: `${bin}:/usr/bin:/bin` };
        const targets = ['http://127.0.0.1:8123/run/1', `Z:${page.replaceAll('/', '\\')}`];
        for (const target of targets) {
            const r = probe(launcher, ['open', target], { env });
            assert.equal(r.stdout.toString(), 'opened\n', target);
        }
        // The opener runs apart from the program: wait for its lines.
        const expected = ['http://127.0.0.1:8123/run/1', `file://${encodeURI(page).replaceAll('#', '%23')}`];
        const deadline = Date.now() + 60000;
        const opened = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []);
        while (opened().length < expected.length && Date.now() < deadline) {
            await new Promise((resolve) => setTimeout(resolve, 20));
        }
        assert.deepEqual(opened().sort(), expected.sort());
    });

    test('SIGINT to the launcher reaches the program as Ctrl+C', async () => {
        const child = spawn(launcher, ['ctrlc'], { stdio: ['ignore', 'pipe', 'inherit'] });
        let output = '';
        const ended = new Promise((resolve) => child.on('close', (status) => resolve(status)));
        await new Promise((resolve) => {
            child.stdout.on('data', (chunk) => {
                output += chunk;
                if (output.includes('ready\n')) {
                    resolve();
                }
            });
            child.on('close', resolve);
        });
        assert.ok(output.includes('ready\n'), output);
        child.kill('SIGINT');
        assert.equal(await ended, 130, output);
        assert.equal(output, 'ready\ninterrupted\n');
    });
});
