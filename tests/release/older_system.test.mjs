// The static release executables where they must run: linux-x64 inside a
// minimal Debian 11 root (glibc 2.31, no libcurl, no OpenSSL 3; made by
// scripts/release_root.sh) with chroot, linux-arm64 under qemu-aarch64-static,
// windows-x64 under Wine (in the prefix scripts/wine_prefix.sh prepares,
// through tests/windows/write_launcher.sh). Each runs whole benchmark runs
// against the project's fakes, which run outside on the loopback interface;
// the Linux ones also the update check against a fake update service
// (update_sandbox, in a network namespace of its own).
//
// The root, chroot and the update service's namespaces need root: without
// it those tests say "skipped: needs root". The fakes come from the Release tree
// (OLB_RELEASE_BUILD_DIR/tests), the executables from OLB_DIST_DIR.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import tls from 'node:tls';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';

for (const name of ['OLB_PLATFORM_API_KEY', 'OPENROUTER_API_KEY', 'OPENAI_API_KEY', 'ANTHROPIC_API_KEY',
                    'SSL_CERT_FILE', 'SSL_CERT_DIR']) {
    delete process.env[name];
}

const ROOT_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const DIST = path.resolve(ROOT_DIR, process.env.OLB_DIST_DIR || 'dist');
const BUILD_DIR = path.resolve(ROOT_DIR, process.env.OLB_RELEASE_BUILD_DIR || 'build');
const FAKES = path.join(BUILD_DIR, 'tests');
const X64 = path.join(DIST, 'olb-runner-linux-x64');
const ARM64 = path.join(DIST, 'olb-runner-linux-arm64');
const WINDOWS = path.join(DIST, 'olb-runner-windows-x64.exe');
const QUESTIONS = path.join(ROOT_DIR, 'tests', 'data', 'sample_questions.json');
const VERSIONS = path.join(ROOT_DIR, 'tests', 'data', 'sample_versions.json');
const PLATFORM_KEY = 'olb-release-key';
// The name the fakes are reached by: looked up in the root's /etc/hosts.
const FAKES_HOST = 'olb-fakes.test';
const UPDATE_HOST = 'orlenta-benchmark.org';
const NO_CERTIFICATES =
    'No trusted certificates found on this system; set SSL_CERT_FILE to a certificate bundle.';

const IS_ROOT = process.getuid() === 0;
const skipUnlessRoot = (t) => {
    if (!IS_ROOT) t.skip('skipped: needs root');
    return !IS_ROOT;
};

const SYSTEM_PATH = '/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin';

function run(command, args, options = {}) {
    return spawnSync(command, args, { encoding: 'utf8', timeout: 120000, ...options });
}

// The full path of a program (update_sandbox starts its program without a search).
function which(name) {
    const found = run('sh', ['-c', `command -v ${name}`], { env: { PATH: SYSTEM_PATH } });
    assert.equal(found.status, 0, `${name} is missing`);
    return found.stdout.trim();
}

// Runs a program without blocking this process, whose event loop serves the
// HTTPS fronts meanwhile: {status, signal, stdout, stderr}.
function runAsync(command, args, options = {}) {
    return new Promise((resolve) => {
        const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
        let stdout = '';
        let stderr = '';
        child.stdout.setEncoding('utf8');
        child.stderr.setEncoding('utf8');
        child.stdout.on('data', (data) => { stdout += data; });
        child.stderr.on('data', (data) => { stderr += data; });
        child.on('error', (error) => resolve({ status: null, signal: null, stdout, stderr: String(error) }));
        child.on('close', (status, signal) => resolve({ status, signal, stdout, stderr }));
    });
}

function mustRun(command, args, options) {
    const result = run(command, args, options);
    assert.equal(result.status, 0, `${command} ${args.join(' ')}: ${result.stdout}${result.stderr}`);
    return result;
}

// Starts a process that prints its port on its first line; resolves with
// the process and the port once that line has come.
function startWithPort(command, args, options = {}) {
    return new Promise((resolve, reject) => {
        const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
        let out = '';
        let err = '';
        const pattern = options.portPattern || /^(\d+)\n/;
        child.stdout.setEncoding('utf8');
        child.stderr.setEncoding('utf8');
        child.stderr.on('data', (data) => { err += data; });
        child.stdout.on('data', (data) => {
            out += data;
            const match = out.match(pattern);
            if (match) resolve({ child, port: Number(match[1]), output: () => out });
        });
        child.on('exit', (code) => reject(new Error(`${command} ended (${code}) before its port: ${out}${err}`)));
    });
}

// A throw-away certificate authority and one server certificate for the
// fakes' name and the update site's.
function makeCertificates(dir) {
    const file = (name) => path.join(dir, name);
    fs.writeFileSync(file('server.ext'),
                     `subjectAltName=DNS:${FAKES_HOST},DNS:${UPDATE_HOST},DNS:localhost,IP:127.0.0.1\n`);
    const steps = [
        ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', file('ca.key'), '-out', file('ca.crt'),
         '-days', '2', '-subj', '/CN=olb release test authority'],
        ['req', '-newkey', 'rsa:2048', '-nodes', '-keyout', file('server.key'), '-out', file('server.csr'),
         '-subj', `/CN=${FAKES_HOST}`],
        ['x509', '-req', '-in', file('server.csr'), '-CA', file('ca.crt'), '-CAkey', file('ca.key'),
         '-CAcreateserial', '-out', file('server.crt'), '-days', '2', '-extfile', file('server.ext')],
    ];
    for (const step of steps) mustRun('openssl', step);
    return { ca: file('ca.crt'), cert: file('server.crt'), key: file('server.key') };
}

// An HTTPS front for a fake on the loopback interface: TLS ends here and
// the bytes go on to the fake's plain port.
function tlsFront(certificates, targetPort) {
    return new Promise((resolve) => {
        const server = tls.createServer(
            { key: fs.readFileSync(certificates.key), cert: fs.readFileSync(certificates.cert) },
            (socket) => {
                const upstream = net.connect(targetPort, '127.0.0.1');
                socket.pipe(upstream).pipe(socket);
                const close = () => { socket.destroy(); upstream.destroy(); };
                socket.on('error', close);
                upstream.on('error', close);
            });
        server.listen(0, '127.0.0.1', () => resolve(server));
    });
}

function writeConfig(home, platformUrl, chatUrl) {
    fs.mkdirSync(path.join(home, '.olb-runner'), { recursive: true });
    fs.writeFileSync(path.join(home, '.olb-runner', 'config.json'), JSON.stringify({
        backends: { lmstudio: { api_key: null, base_url: chatUrl } },
        defaults: { backend: 'lmstudio', judge_backend: 'lmstudio', judge_model: 'fake-judge' },
        platform: { url: platformUrl, api_key: PLATFORM_KEY },
    }));
}

// A manifest naming both executables with sizes that tell the entries apart.
function writeUpdateScenario(dir) {
    const manifest = {
        version: '99.0.0',
        downloads: {
            'linux-x64': { filename: 'olb-runner-linux-x64', sha256: 'a'.repeat(64), size: 1024 },
            'linux-arm64': { filename: 'olb-runner-linux-arm64', sha256: 'b'.repeat(64), size: 2048 },
        },
    };
    const scenario = path.join(dir, 'update-routes.json');
    fs.writeFileSync(scenario, JSON.stringify({
        '/api/runner/latest': { status: 200, body: JSON.stringify(manifest), content_type: 'application/json' },
    }));
    fs.writeFileSync(path.join(dir, 'update-hosts'), `127.0.0.1 localhost ${UPDATE_HOST}\n`);
    return scenario;
}

function updateSandbox(dir, certificates, program) {
    return runAsync(path.join(FAKES, 'update_sandbox'), [
        '--scenario', path.join(dir, 'update-routes.json'), '--cert', certificates.cert, '--key', certificates.key,
        '--hosts', path.join(dir, 'update-hosts'), '--ca-bundle', certificates.ca,
        '--log', path.join(dir, 'update-log.json'), '--', ...program,
    ], { env: { PATH: SYSTEM_PATH, NO_COLOR: '1', HOME: dir } });
}

// The fakes, the certificates and the HTTPS fronts, shared by both systems.
const fakes = {};
let work;

before(async () => {
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'olb-older-system-'));
    fakes.certificates = makeCertificates(work);
    const platform = await startWithPort(path.join(FAKES, 'fake_platform'), [
        '--port', '0', '--data', QUESTIONS, '--versions', VERSIONS, '--api-key', PLATFORM_KEY]);
    const chat = await startWithPort(path.join(FAKES, 'fake_chat'), ['--port', '0']);
    fakes.children = [platform.child, chat.child];
    fakes.platformPort = platform.port;
    fakes.chatPort = chat.port;
    fakes.fronts = [await tlsFront(fakes.certificates, platform.port), await tlsFront(fakes.certificates, chat.port)];
    writeUpdateScenario(work);
});

after(() => {
    for (const child of fakes.children || []) child.kill();
    for (const server of fakes.fronts || []) server.close();
    if (work) fs.rmSync(work, { recursive: true, force: true });
});

describe('linux-x64 in a Debian 11 root', () => {
    let root;
    // Paths inside the root, seen from outside.
    const inRoot = (...parts) => path.join(root, ...parts);

    before(() => {
        if (!IS_ROOT) return;
        const made = run(path.join(ROOT_DIR, 'scripts', 'release_root.sh'), [], { timeout: 1800000 });
        assert.equal(made.status, 0, made.stderr);
        root = made.stdout.trim();
        fs.copyFileSync(X64, inRoot('usr', 'local', 'bin', 'olb-runner'));
        fs.chmodSync(inRoot('usr', 'local', 'bin', 'olb-runner'), 0o755);
        fs.writeFileSync(inRoot('etc', 'hosts'), `127.0.0.1 localhost ${FAKES_HOST} ${UPDATE_HOST}\n`);
        fs.mkdirSync(inRoot('etc', 'ssl', 'certs'), { recursive: true });
        fs.copyFileSync(fakes.certificates.ca, inRoot('etc', 'ssl', 'certs', 'ca-certificates.crt'));
        // Lookup modules that a static C library would load if the program
        // left /etc/nsswitch.conf in charge: each one stops the process.
        fs.writeFileSync(inRoot('etc', 'nsswitch.conf'),
                         'passwd: files systemd\ngroup: files systemd\nshadow: files\n' +
                         'hosts: files mdns4_minimal [NOTFOUND=return] resolve dns\n');
        const trap = path.join(work, 'trap.c');
        fs.writeFileSync(trap, '__attribute__((constructor)) static void loaded(void) { __builtin_trap(); }\n');
        const libDir = inRoot('usr', 'lib', 'x86_64-linux-gnu');
        for (const module of ['libnss_systemd.so.2', 'libnss_mdns4_minimal.so.2', 'libnss_resolve.so.2']) {
            mustRun('gcc', ['-shared', '-nostdlib', '-fPIC', '-o', path.join(libDir, module), trap]);
        }
    });

    // Runs the executable in the root as `uid` with the environment given
    // (HOME a directory inside the root unless the caller says otherwise).
    function olb(args, { home = '/tmp/olb-home', env = {}, uid } = {}) {
        const command = uid === undefined ? ['chroot', root] : ['chroot', `--userspec=${uid}:${uid}`, root];
        const environment = { PATH: SYSTEM_PATH, NO_COLOR: '1', ...env };
        if (home !== null) environment.HOME = home;
        return runAsync(command[0], [...command.slice(1), '/usr/local/bin/olb-runner', ...args], { env: environment });
    }

    test('starts: --version and help', async (t) => {
        if (skipUnlessRoot(t)) return;
        const version = await olb(['--version']);
        assert.equal(version.status, 0, version.stderr);
        assert.match(version.stdout, /^olb-runner \d+(\.\d+)*\n$/);
        const help = await olb(['--no-update-check', 'help']);
        assert.equal(help.status, 0, help.stderr);
        assert.match(help.stdout, /Available Commands:/);
    });

    test('a whole run over HTTP and over HTTPS, then export and the viewer', async (t) => {
        if (skipUnlessRoot(t)) return;
        const home = inRoot('tmp', 'olb-home');
        fs.rmSync(home, { recursive: true, force: true });
        const cases = [
            { name: 'HTTP', platform: `http://${FAKES_HOST}:${fakes.platformPort}`,
              chat: `http://${FAKES_HOST}:${fakes.chatPort}/v1` },
            { name: 'HTTPS', platform: `https://${FAKES_HOST}:${fakes.fronts[0].address().port}`,
              chat: `https://${FAKES_HOST}:${fakes.fronts[1].address().port}/v1` },
        ];
        for (const { name, platform, chat } of cases) {
            writeConfig(home, platform, chat);
            const result = await olb(['--no-update-check', 'test', '--model', `release-${name}`]);
            assert.equal(result.status, 0, `${name}: ${result.stdout}${result.stderr}`);
            assert.match(result.stdout, /OLB Score/, name);
        }

        const exported = await olb(['--no-update-check', 'export', '--run', '2', '--output', '/tmp/olb-home/run.json']);
        assert.equal(exported.status, 0, exported.stdout + exported.stderr);
        const document = JSON.parse(fs.readFileSync(path.join(home, 'run.json'), 'utf8'));
        assert.equal(document.test_run.model, 'release-HTTPS');
        assert.equal(document.summary.total_questions, 10);

        const viewer = await startWithPort('chroot', [root, '/usr/local/bin/olb-runner', '--no-update-check', 'view',
                                                      '--port', '0', '--no-browser'], {
            env: { PATH: SYSTEM_PATH, NO_COLOR: '1', HOME: '/tmp/olb-home' },
            portPattern: /Server running at http:\/\/localhost:(\d+)/,
        });
        try {
            const runs = await new Promise((resolve, reject) => {
                http.get(`http://127.0.0.1:${viewer.port}/api/runs`, (response) => {
                    let body = '';
                    response.setEncoding('utf8');
                    response.on('data', (data) => { body += data; });
                    response.on('end', () => resolve(JSON.parse(body)));
                }).on('error', reject);
            });
            const list = Array.isArray(runs) ? runs : runs.runs;
            assert.deepEqual(list.map((r) => r.model).sort(), ['release-HTTP', 'release-HTTPS']);
        } finally {
            viewer.child.kill('SIGINT');
        }
    });

    test('without a certificate bundle an HTTPS run stops before its first request', async (t) => {
        if (skipUnlessRoot(t)) return;
        const home = inRoot('tmp', 'olb-home-nocerts');
        fs.rmSync(home, { recursive: true, force: true });
        writeConfig(home, `https://${FAKES_HOST}:${fakes.fronts[0].address().port}`,
                    `http://${FAKES_HOST}:${fakes.chatPort}/v1`);
        const bundle = inRoot('etc', 'ssl', 'certs', 'ca-certificates.crt');
        const kept = `${bundle}.kept`;
        fs.renameSync(bundle, kept);
        try {
            const stopped = new RegExp(NO_CERTIFICATES.replace(/[.;]/g, '\\$&'));
            for (const args of [['test', '--model', 'no-certs'], ['rejudge', '--run', '1']]) {
                const result = await olb(['--no-update-check', ...args], { home: '/tmp/olb-home-nocerts' });
                assert.equal(result.status, 1, `${args[0]}: ${result.stdout}${result.stderr}`);
                assert.match(result.stderr, stopped, args[0]);
            }
            // SSL_CERT_FILE names a bundle anywhere.
            const named = await olb(['--no-update-check', 'test', '--model', 'named-bundle'],
                              { home: '/tmp/olb-home-nocerts', env: { SSL_CERT_FILE: '/etc/ssl/certs/ca-certificates.crt.kept' } });
            assert.equal(named.status, 0, named.stdout + named.stderr);
        } finally {
            fs.renameSync(kept, bundle);
        }
    });

    test('lookups never load the modules nsswitch.conf names', async (t) => {
        if (skipUnlessRoot(t)) return;
        // HOME unset: the home directory comes from the password file.
        const fromPasswd = await olb(['--no-update-check', 'results'], { home: null });
        assert.equal(fromPasswd.status, 0, fromPasswd.stdout + fromPasswd.stderr);
        assert.ok(fs.existsSync(inRoot('root', '.olb-runner')));
        // A user id without an entry: a clear error, not a crash.
        const noEntry = await olb(['--no-update-check', 'results'], { home: null, uid: 54321 });
        assert.equal(noEntry.signal, null, noEntry.stderr);
        assert.equal(noEntry.status, 1, noEntry.stdout + noEntry.stderr);
        assert.match(noEntry.stderr, /Cannot find the home directory/);
    });

    test('the update check chooses the linux-x64 entry', async (t) => {
        if (skipUnlessRoot(t)) return;
        const result = await updateSandbox(work, fakes.certificates,
                                     [which('chroot'), root, '/usr/local/bin/olb-runner', 'update', '--check']);
        if (result.status === 77) {
            t.skip(`no namespaces: ${result.stderr.trim()}`);
            return;
        }
        assert.equal(result.status, 0, result.stdout + result.stderr);
        assert.match(result.stdout, /Latest version:\s+99\.0\.0/);
        assert.match(result.stdout, /Download size:\s+1\.0 KB/);
    });
});

describe('linux-arm64 under qemu', () => {
    const QEMU = 'qemu-aarch64-static';

    test('--version and a whole run', async () => {
        const version = await runAsync(QEMU, [ARM64, '--version']);
        assert.equal(version.status, 0, version.stderr);
        assert.match(version.stdout, /^olb-runner \d+(\.\d+)*\n$/);

        const home = path.join(work, 'arm64-home');
        writeConfig(home, `http://127.0.0.1:${fakes.platformPort}`, `http://127.0.0.1:${fakes.chatPort}/v1`);
        const result = await runAsync(QEMU, [ARM64, '--no-update-check', 'test', '--model', 'release-arm64'],
                                      { env: { PATH: SYSTEM_PATH, NO_COLOR: '1', HOME: home }, cwd: home });
        assert.equal(result.status, 0, result.stdout + result.stderr);
        assert.match(result.stdout, /OLB Score/);
    });

    test('the update check chooses the linux-arm64 entry', async (t) => {
        if (skipUnlessRoot(t)) return;
        const update = await updateSandbox(work, fakes.certificates, [which(QEMU), ARM64, 'update', '--check']);
        if (update.status === 77) {
            t.skip(`no namespaces: ${update.stderr.trim()}`);
            return;
        }
        assert.equal(update.status, 0, update.stdout + update.stderr);
        assert.match(update.stdout, /Latest version:\s+99\.0\.0/);
        assert.match(update.stdout, /Download size:\s+2\.0 KB/);
    });
});

describe('windows-x64 under Wine', () => {
    let dir;
    let launcher;
    before(() => {
        dir = fs.mkdtempSync(path.join(os.tmpdir(), 'olb-release-windows-'));
        const prefix = mustRun(path.join(ROOT_DIR, 'scripts', 'wine_prefix.sh'), ['--session', '60']).stdout.trim();
        launcher = path.join(dir, 'olb-runner-windows');
        mustRun(path.join(ROOT_DIR, 'tests', 'windows', 'write_launcher.sh'), [WINDOWS, prefix, launcher]);
    });
    after(() => fs.rmSync(dir, { recursive: true, force: true }));

    // The program's APPDATA is HOME (the launcher's doing), so its files
    // are in HOME/.olb-runner as on Linux.
    const olb = (home, args, env = {}) => runAsync(launcher, args, {
        cwd: home, env: { ...process.env, HOME: home, NO_COLOR: '1', ...env },
    });

    test('--version', async () => {
        const result = await olb(dir, ['--version']);
        assert.equal(result.status, 0, result.stderr);
        assert.match(result.stdout, /^olb-runner \d+(\.\d+)*\r?\n$/);
    });

    test('a whole run over HTTPS with the authority SSL_CERT_FILE names, then export', async () => {
        const home = path.join(dir, 'home');
        // Schannel matches the certificate's DNS names, not its addresses.
        writeConfig(home, `https://localhost:${fakes.fronts[0].address().port}`,
                    `https://localhost:${fakes.fronts[1].address().port}/v1`);
        const env = { SSL_CERT_FILE: fakes.certificates.ca };
        const result = await olb(home, ['--no-update-check', 'test', '--model', 'release-windows'], env);
        assert.equal(result.status, 0, result.stdout + result.stderr);
        assert.match(result.stdout, /OLB Score/);
        assert.ok(fs.existsSync(path.join(home, '.olb-runner', 'data', 'results.db')));

        const output = path.join(home, 'run.json');
        const exported = await olb(home, ['--no-update-check', 'export', '--run', '1', '--output', output]);
        assert.equal(exported.status, 0, exported.stdout + exported.stderr);
        const document = JSON.parse(fs.readFileSync(output, 'utf8'));
        assert.equal(document.test_run.model, 'release-windows');
        assert.equal(document.summary.total_questions, 10);
    });
});
