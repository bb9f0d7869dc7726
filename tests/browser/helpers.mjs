// Shared set-up of the browser tests: a seeded home directory, the viewer
// started as the real `olb-runner view` command, and headless Chromium in a
// fresh profile. Paths come from OLB_BINARY and OLB_BIN_DIR (set by
// `make test-browser`), defaulting to the build/ tree.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

// The service keys the program would take from the environment: a developer's
// own keys must never reach a test.
for (const name of ['OLB_PLATFORM_API_KEY', 'OPENROUTER_API_KEY', 'OPENAI_API_KEY', 'ANTHROPIC_API_KEY']) {
    delete process.env[name];
}

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const BINARY = process.env.OLB_BINARY || path.join(ROOT, 'build', 'olb-runner');
export const BIN_DIR = process.env.OLB_BIN_DIR || path.join(ROOT, 'build', 'tests');
export const DATA_DIR = path.join(ROOT, 'tests', 'data');

const CHROMIUM_ARGS = [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// A temporary home with .olb-runner/data/results.db seeded by seed_db.
export function seededHome(dataset = 'browser') {
    const home = fs.mkdtempSync(path.join(os.tmpdir(), 'olb-browser-home-'));
    const db = path.join(home, '.olb-runner', 'data', 'results.db');
    const seeded = spawnSync(path.join(BIN_DIR, 'seed_db'), [db, dataset], { encoding: 'utf8' });
    if (seeded.status !== 0) {
        throw new Error(`seed_db failed: ${seeded.stderr}`);
    }
    return home;
}

export function removeDir(dir) {
    fs.rmSync(dir, { recursive: true, force: true });
}

// Runs olb-runner to completion with HOME set; returns { status, stdout, stderr }.
export function runCli(home, args, options = {}) {
    const result = spawnSync(BINARY, args, {
        encoding: 'utf8',
        cwd: options.cwd || home,
        env: { ...process.env, HOME: home, NO_COLOR: '1' },
        timeout: 60000,
    });
    return { status: result.status, stdout: result.stdout, stderr: result.stderr };
}

// Reads lines from a child's stdout until one matches `pattern`.
function waitForLine(child, pattern, what) {
    return new Promise((resolve, reject) => {
        let seen = '';
        const timer = setTimeout(() => reject(new Error(`no ${what} in: ${seen}`)), 20000);
        child.stdout.on('data', (chunk) => {
            seen += chunk;
            const match = pattern.exec(seen);
            if (match) {
                clearTimeout(timer);
                resolve(match);
            }
        });
        child.on('exit', (code) => {
            clearTimeout(timer);
            reject(new Error(`exited with ${code} before ${what}: ${seen}`));
        });
    });
}

// Starts `olb-runner view --port 0 --no-browser`; resolves with its address
// and a stop() that interrupts it and resolves with its exit status and output.
export async function startViewer(home) {
    const child = spawn(BINARY, ['view', '--port', '0', '--no-browser'], {
        env: { ...process.env, HOME: home, NO_COLOR: '1' },
        stdio: ['ignore', 'pipe', 'pipe'],
    });
    let output = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => { output += chunk; });
    const match = await waitForLine(child, /Server running at (http:\/\/localhost:\d+)/, 'server address');
    return {
        url: match[1],
        stop: () => new Promise((resolve) => {
            child.on('exit', (code) => resolve({ code, output }));
            child.kill('SIGINT');
        }),
    };
}

// Starts the fake platform executable; resolves with its address and a stop().
export async function startFakePlatform(role) {
    const child = spawn(path.join(BIN_DIR, 'fake_platform'), [
        '--port', '0', '--data', path.join(DATA_DIR, 'sample_questions.json'), '--role', role,
    ], { stdio: ['ignore', 'pipe', 'pipe'] });
    child.stdout.setEncoding('utf8');
    const match = await waitForLine(child, /^(\d+)\s*$/m, 'platform port');
    return {
        url: `http://127.0.0.1:${match[1]}`,
        stop: () => new Promise((resolve) => {
            child.on('exit', () => resolve());
            child.kill('SIGTERM');
        }),
    };
}

// Headless Chromium with a new, empty profile; close() removes the profile.
export async function launchBrowser() {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'olb-browser-profile-'));
    const context = await chromium.launchPersistentContext(profile, {
        executablePath: '/usr/bin/chromium',
        headless: true,
        args: CHROMIUM_ARGS,
        viewport: { width: 1280, height: 900 },
    });
    return {
        context,
        close: async () => {
            await context.close();
            removeDir(profile);
        },
    };
}

// A page that records script errors, dialogs and the addresses it requested.
export async function openPage(context, url) {
    const page = await context.newPage();
    const record = { errors: [], dialogs: [], requests: [] };
    page.on('pageerror', (error) => record.errors.push(error.message));
    page.on('dialog', (dialog) => {
        record.dialogs.push(dialog.message());
        dialog.dismiss();
    });
    page.on('request', (request) => record.requests.push(request.url()));
    if (url) {
        await page.goto(url);
    }
    return { page, record };
}

// True when the canvas has painted pixels, i.e. a chart was drawn on it.
export async function canvasIsPainted(page, id) {
    return page.evaluate((canvasId) => {
        const canvas = document.getElementById(canvasId);
        if (!canvas || !canvas.width || !canvas.height) return false;
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        for (let i = 3; i < data.length; i += 4) {
            if (data[i] !== 0) return true;
        }
        return false;
    }, id);
}

// Waits until the canvas has painted pixels (a chart was drawn on it).
export async function waitForPaint(page, id) {
    await page.waitForFunction((canvasId) => {
        const canvas = document.getElementById(canvasId);
        if (!canvas || !canvas.width || !canvas.height) return false;
        const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
        for (let i = 3; i < data.length; i += 4) {
            if (data[i] !== 0) return true;
        }
        return false;
    }, id, { timeout: 10000 });
}
