// Writes the update manifest of one release to standard output:
//
//   node scripts/lib/release_manifest.mjs --version V [--notes FILE] [--base-url URL]
//        --key KEY --filename NAME --sha256 HEX --size BYTES [--key KEY ...]
//
// {"version", "release_notes", "downloads": {KEY: {"filename", ["url"],
// "sha256", "size"}, ...}}: one entry per --key, in the order given, each
// with the --filename, --sha256 and --size that follow its --key. `url` is present only with a base address: the
// directory the executable is published in. Without one, the program finds
// the executable by its file name next to the address it checks for updates.
// An empty --notes or --base-url counts as absent. Bad input: one line on
// standard error and exit status 1, nothing on standard output.
import { readFileSync } from 'node:fs';

function fail(message) {
    process.stderr.write(`release_manifest: ${message}\n`);
    process.exit(1);
}

function parseArguments(argv) {
    const names = ['version', 'notes', 'base-url', 'key', 'filename', 'sha256', 'size'];
    const entryNames = ['filename', 'sha256', 'size'];
    const values = { entries: [] };
    for (let i = 0; i < argv.length; i += 2) {
        const name = argv[i].replace(/^--/, '');
        if (!argv[i].startsWith('--') || !names.includes(name)) fail(`unknown argument '${argv[i]}'`);
        if (i + 1 >= argv.length) fail(`${argv[i]} needs a value`);
        if (name === 'key') {
            values.entries.push({ key: argv[i + 1] });
        } else if (entryNames.includes(name)) {
            if (values.entries.length === 0) fail(`--${name} must follow a --key`);
            values.entries.at(-1)[name] = argv[i + 1];
        } else {
            values[name] = argv[i + 1];
        }
    }
    if (!values.version) fail('--version is required');
    if (values.entries.length === 0) fail('--key is required');
    for (const entry of values.entries) {
        for (const name of ['key', ...entryNames]) {
            if (!entry[name]) fail(`--${name} is required`);
        }
    }
    return values;
}

// The notes file as UTF-8 text without its final line breaks.
function readNotes(path) {
    if (!path) return '';
    let bytes;
    try {
        bytes = readFileSync(path);
    } catch (error) {
        fail(`cannot read the release notes file '${path}' (${error.code})`);
    }
    try {
        return new TextDecoder('utf-8', { fatal: true }).decode(bytes).replace(/[\r\n]+$/, '');
    } catch {
        fail(`the release notes file '${path}' is not UTF-8 text`);
    }
}

// The executable's address in the directory `base`.
function downloadUrl(base, filename) {
    let url;
    try {
        url = new URL(base);
    } catch {
        fail(`--base-url is not an address: '${base}'`);
    }
    if (!['http:', 'https:'].includes(url.protocol) || url.search || url.hash) {
        fail(`--base-url must be the http:// or https:// address of a directory, not '${base}'`);
    }
    return `${base.replace(/\/+$/, '')}/${encodeURIComponent(filename)}`;
}

const args = parseArguments(process.argv.slice(2));
const downloads = {};
for (const { key, filename, sha256, size } of args.entries) {
    if (!/^[0-9a-fA-F]{64}$/.test(sha256)) fail(`--sha256 is not a SHA-256 digest: '${sha256}'`);
    if (!/^[0-9]+$/.test(size) || !Number.isSafeInteger(Number(size))) {
        fail(`--size is not a byte count: '${size}'`);
    }
    if (key in downloads) fail(`--key ${key} is given twice`);
    const entry = { filename };
    if (args['base-url']) entry.url = downloadUrl(args['base-url'], filename);
    entry.sha256 = sha256.toLowerCase();
    entry.size = Number(size);
    downloads[key] = entry;
}

const manifest = {
    version: args.version,
    release_notes: readNotes(args.notes),
    downloads,
};
process.stdout.write(`${JSON.stringify(manifest, null, 2)}\n`);
