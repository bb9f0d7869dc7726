// Writes the update manifest of one release to standard output:
//
//   node scripts/lib/release_manifest.mjs --version V --key KEY --filename NAME
//        --sha256 HEX --size BYTES [--notes FILE] [--base-url URL]
//
// {"version", "release_notes", "downloads": {KEY: {"filename", ["url"],
// "sha256", "size"}}}. `url` is present only with a base address: the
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
    const names = ['version', 'key', 'filename', 'sha256', 'size', 'notes', 'base-url'];
    const values = {};
    for (let i = 0; i < argv.length; i += 2) {
        const name = argv[i].replace(/^--/, '');
        if (!argv[i].startsWith('--') || !names.includes(name)) fail(`unknown argument '${argv[i]}'`);
        if (i + 1 >= argv.length) fail(`${argv[i]} needs a value`);
        values[name] = argv[i + 1];
    }
    for (const name of ['version', 'key', 'filename', 'sha256', 'size']) {
        if (!values[name]) fail(`--${name} is required`);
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
if (!/^[0-9a-fA-F]{64}$/.test(args.sha256)) fail(`--sha256 is not a SHA-256 digest: '${args.sha256}'`);
if (!/^[0-9]+$/.test(args.size) || !Number.isSafeInteger(Number(args.size))) {
    fail(`--size is not a byte count: '${args.size}'`);
}

const entry = { filename: args.filename };
if (args['base-url']) entry.url = downloadUrl(args['base-url'], args.filename);
entry.sha256 = args.sha256.toLowerCase();
entry.size = Number(args.size);

const manifest = {
    version: args.version,
    release_notes: readNotes(args.notes),
    downloads: { [args.key]: entry },
};
process.stdout.write(`${JSON.stringify(manifest, null, 2)}\n`);
