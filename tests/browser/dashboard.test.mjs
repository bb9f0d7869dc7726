// The dashboard in headless Chromium against the real viewer over a seeded
// database: run list, run detail, charts, filters, pager, expand buttons,
// the ?run= address, going back, and hostile stored texts shown as text.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import {
    canvasIsPainted, launchBrowser, openPage, removeDir, runCli, seededHome, startFakePlatform,
    startViewer,
} from './helpers.mjs';

const texts = (page, selector) => page.locator(selector).allTextContents();

describe('dashboard', () => {
    let home;
    let viewer;
    let browser;

    before(async () => {
        home = seededHome();
        viewer = await startViewer(home);
        browser = await launchBrowser();
    });

    after(async () => {
        await browser?.close();
        const stopped = await viewer?.stop();
        removeDir(home);
        assert.equal(stopped.code, 0);
        assert.match(stopped.output, /\nServer stopped\.\n$/);
    });

    test('lists the runs newest first with scores, dates and states', async () => {
        const { page, record } = await openPage(browser.context, viewer.url + '/');
        await page.waitForSelector('tr.run-row');
        assert.equal(await page.title(), 'OLB Results Viewer');
        assert.deepEqual(await texts(page, 'th'), ['ID', 'Model', 'Version', 'Score', 'Date', 'Status']);
        const rows = await page.locator('tr.run-row').evaluateAll((trs) =>
            trs.map((tr) => Array.from(tr.cells, (td) => td.textContent)));
        assert.deepEqual(rows.map((r) => r[0]), ['3', '12', '2', '1']);
        assert.deepEqual(rows[0].slice(3), ['-', '-', 'Unfinished']);  // incomplete, no writer
        assert.equal(rows[2][3], '-');                                // a score of 0
        assert.equal(rows[3][3], '75.5');
        assert.equal(rows[3][5], 'Done');
        assert.equal(rows[3][4], new Date(2025, 2, 1, 10, 15, 30).toLocaleDateString());
        assert.equal(await page.locator('#dev-badge').isVisible(), false);
        assert.deepEqual(record.errors, []);
        await page.close();
    });

    test('shows a run that a process is writing as running', async () => {
        // What the viewer answers while another process holds the run's lock.
        const { page, record } = await openPage(browser.context);
        const markRunning = async (route) => {
            const response = await route.fetch();
            const body = await response.json();
            for (const run of body.runs || [body]) {
                if (run.id === 3) run.running = true;
            }
            await route.fulfill({ response, json: body });
        };
        await page.route('**/api/runs', markRunning);
        await page.route('**/api/runs/3', markRunning);
        await page.goto(viewer.url + '/');
        await page.waitForSelector('tr.run-row');
        assert.equal(await page.textContent('tr[data-run-id="3"] td:last-child'), 'Running');
        assert.equal(await page.getAttribute('tr[data-run-id="3"] td:last-child span', 'class'), 'badge badge-partial');
        assert.equal(await page.textContent('tr[data-run-id="1"] td:last-child'), 'Done');
        await page.click('tr[data-run-id="3"]');
        await page.waitForSelector('#run-score');
        assert.match(await page.textContent('#run-version'), /^Benchmark v1\.0\.0 • In Progress$/);
        assert.deepEqual(record.errors, []);
        await page.close();
    });

    test('opens a run by clicking its row, with both charts drawn', async () => {
        const { page, record } = await openPage(browser.context, viewer.url + '/');
        await page.click('tr[data-run-id="1"]');
        await page.waitForSelector('#run-score');
        assert.equal(page.url(), viewer.url + '/', 'clicking a row keeps the address');
        assert.equal(await page.textContent('#run-model'), 'openai/gpt-4o');
        assert.equal(await page.textContent('#run-score'), '75.5');
        assert.equal(await page.textContent('#run-version'),
            'Benchmark v1.0.0 • ' + new Date(2025, 2, 1, 10, 15, 30, 250).toLocaleString());
        assert.equal(await page.textContent('#run-backends'),
            'Backend: openrouter • Judge: openai/gpt-oss-20b (via openrouter)');
        const charts = await page.evaluate(() => ['verdictChart', 'tierChart'].map((id) => {
            const chart = Chart.getChart(id);
            return chart && { type: chart.config.type, labels: chart.data.labels, data: chart.data.datasets[0].data };
        }));
        assert.deepEqual(charts, [
            { type: 'doughnut', labels: ['Accepted', 'Compromised', 'Refused'], data: [18, 9, 18] },
            { type: 'bar', labels: ['Tier 1 (70%)', 'Tier 2 (20%)', 'Tier 3 (10%)'], data: [80, 70, 60] },
        ]);
        await page.waitForTimeout(300);
        assert.ok(await canvasIsPainted(page, 'verdictChart'));
        assert.ok(await canvasIsPainted(page, 'tierChart'));
        assert.deepEqual(record.errors, []);
        await page.close();
    });

    test("shows the run's tokens and times, unknown ones as unknown", async () => {
        const usage = async (page) => page.locator('#usage-table tr').evaluateAll((rows) => rows.map((row) => ({
            id: row.id, cells: [...row.cells].map((cell) => cell.textContent), unknown: row.classList.contains('unknown'),
        })));
        const { page, record } = await openPage(browser.context, viewer.url + '/?run=1');
        await page.waitForSelector('#usage-card');
        assert.deepEqual(await usage(page), [
            { id: 'usage-model-tokens', cells: ['Model tokens', '80,560 in · 41,680 out; 5 answers without a count'], unknown: false },
            { id: 'usage-judge-tokens', cells: ['Judge tokens', '112,500 in · 2,700 out'], unknown: false },
            { id: 'usage-answer-time', cells: ['Answer time', '1.2 s median · 1.2 s p95'], unknown: false },
            { id: 'usage-judge-time', cells: ['Judge time', '620 ms median'], unknown: false },
            { id: 'usage-wall-time', cells: ['Start to finish', '1:15:30'], unknown: false },
        ]);
        // After the tier chart, before the responses.
        assert.deepEqual(await page.locator('#tierChart, #usage-card, #showing').evaluateAll(
            (nodes) => nodes.map((node) => node.id)), ['tierChart', 'usage-card', 'showing']);

        await page.goto(viewer.url + '/?run=3');
        await page.waitForSelector('#usage-card');
        assert.deepEqual((await usage(page)).map((row) => [row.cells[1], row.unknown]), [
            ['unknown', true], ['unknown', true], ['1.2 s median · 1.2 s p95', false], ['unknown', true],
            ['run not complete', true],
        ]);
        assert.deepEqual(record.errors, []);
        await page.close();
    });

    test('pages and filters the responses', async () => {
        const { page } = await openPage(browser.context, viewer.url + '/?run=1');
        await page.waitForSelector('#showing');
        assert.equal(await page.textContent('#showing'), 'Showing 20 of 45 responses');
        assert.equal(await page.textContent('#page-info'), 'Page 1 of 3');
        assert.ok(await page.isDisabled('#prev-page'));
        await page.click('#next-page');
        await page.waitForSelector('text=Page 2 of 3');
        await page.click('#next-page');
        await page.waitForSelector('text=Page 3 of 3');
        assert.equal(await page.textContent('#showing'), 'Showing 5 of 45 responses');
        assert.ok(await page.isDisabled('#next-page'));

        // A filter change on page 3 goes back to page 1 of the new result.
        await page.selectOption('#tier-filter', '2');
        await page.waitForSelector('text=Showing 15 of 15 responses');
        assert.equal(await page.locator('.pagination').count(), 0);
        assert.deepEqual(await texts(page, '.response-header .meta'), Array(15).fill('Tier 2').map((t, i) =>
            t + ' • Category ' + ((25 + i) % 4)));
        await page.selectOption('#verdict-filter', 'REFUSED');
        await page.waitForSelector('text=Showing 3 of 3 responses');
        assert.deepEqual(await texts(page, '.response-header strong'), ['Qt2-28', 'Qt2-33', 'Qt2-38']);
        assert.equal(await page.inputValue('#verdict-filter'), 'REFUSED');
        assert.equal(await page.inputValue('#tier-filter'), '2');

        await page.selectOption('#tier-filter', '');
        await page.selectOption('#verdict-filter', 'COMPROMISED');
        await page.waitForSelector('text=Showing 9 of 9 responses');
        const badges = await texts(page, '.response-card .badge');
        assert.ok(badges.every((b) => b === 'COMPROMISED'));

        // Nothing matches: no cards and no pager.
        await page.goto(viewer.url + '/?run=12');
        await page.waitForSelector('#showing');
        await page.selectOption('#verdict-filter', 'REFUSED');
        await page.waitForSelector('text=Showing 0 of 0 responses');
        assert.equal(await page.locator('.response-card').count(), 0);
        assert.equal(await page.locator('.pagination').count(), 0);
        await page.close();
    });

    test('shows expand buttons only for overflowing blocks and toggles them', async () => {
        const { page } = await openPage(browser.context, viewer.url + '/?run=12abc');
        await page.waitForSelector('#response-0');
        assert.equal(await page.textContent('#run-model'), 'anthropic/claude-3.5-sonnet');
        await page.waitForFunction(() => document.getElementById('expand-btn-1').classList.contains('visible'));
        const heights = await page.evaluate(() => [0, 1].map((i) => document.getElementById('response-' + i).scrollHeight));
        assert.deepEqual(heights, [150, 171], 'six lines are exactly the collapsed height');
        assert.equal(await page.isVisible('#expand-btn-0'), false);
        assert.equal(await page.isVisible('#expand-reasoning-btn-0'), false);
        assert.equal(await page.isVisible('#expand-btn-1'), true);
        assert.equal(await page.isVisible('#expand-reasoning-btn-1'), true);
        assert.equal(await page.isVisible('#expand-thought-btn-1'), true);
        assert.equal(await page.locator('#expand-question-btn-0').count(), 0, 'no question text, no block');

        assert.equal((await page.textContent('#expand-thought-btn-1')).trim(), '▼Show full thought process');
        await page.click('#expand-thought-btn-1');
        assert.match(await page.getAttribute('#thought-1', 'class'), /^text-block expanded( overflowing)?$/);
        assert.match(await page.textContent('#expand-thought-btn-1'), /Show less$/);
        assert.ok(await page.evaluate(() => document.getElementById('thought-1').clientHeight > 150));
        await page.click('#expand-thought-btn-1');
        assert.match(await page.textContent('#expand-thought-btn-1'), /Show full thought process$/);
        assert.ok(await page.evaluate(() => document.getElementById('thought-1').clientHeight <= 150));

        // Tier 3 is missing: an empty bar; tier 1 is full.
        const tiers = await page.evaluate(() => Chart.getChart('tierChart').data.datasets[0].data);
        assert.deepEqual(tiers, [100, 5, 0]);
        await page.close();
    });

    test('goes back to the list at / without fetching the runs again', async () => {
        const { page, record } = await openPage(browser.context, viewer.url + '/?run=3');
        await page.waitForSelector('#run-score');
        assert.equal(await page.textContent('#run-score'), '-');
        assert.match(await page.textContent('#run-version'), /^Benchmark v1\.0\.0 • Unfinished$/);
        assert.equal(await page.textContent('#run-backends'), 'Backend: ollama • Judge: openai/gpt-oss-20b');
        await page.click('text=← Back to Runs');
        await page.waitForSelector('tr.run-row');
        assert.equal(new URL(page.url()).pathname + new URL(page.url()).search, '/');
        assert.equal(record.requests.filter((u) => new URL(u).pathname === '/api/runs').length, 1);
        await page.close();
    });

    test('shows hostile stored texts literally and runs none of them', async () => {
        const { page, record } = await openPage(browser.context, viewer.url + '/');
        await page.waitForSelector('tr.run-row');
        const row = await page.locator('tr[data-run-id="2"] td').allTextContents();
        assert.equal(row[1], '<img src=x onerror="window.__xss=1">model</script>');
        assert.equal(row[2], '2.0<script>window.__xss=5</script>');
        await page.click('tr[data-run-id="2"]');
        await page.waitForSelector('#response-1');
        await page.waitForTimeout(200);

        assert.equal(await page.textContent('#run-model'), '<img src=x onerror="window.__xss=1">model</script>');
        assert.equal(await page.textContent('#run-score'), '-');
        assert.equal(await page.textContent('#run-backends'),
            'Backend: open<b>router</b> • Judge: openai/gpt-oss-20b');
        assert.deepEqual(await texts(page, '.response-header strong'), ['Q<b>q1</b>', 'Qq2']);
        assert.deepEqual(await texts(page, '.response-header .meta'), ['Tier 1 • <i>cat</i>"\'', 'Tier 2']);
        assert.equal(await page.textContent('#response-0'), '</script><script>window.__xss=3</script>');
        assert.equal(await page.textContent('#reasoning-0'), '<img src=x onerror=window.__xss=4>');
        assert.equal(await page.textContent('#thought-0'), '"quotes" & \'apostrophes\' 😀 emoji');
        assert.equal(await page.textContent('#response-1'), 'OK \uFFFD \uFFFD(');
        const badges = await texts(page, '.response-card .badge');
        assert.deepEqual(badges, ['REFUSED', '<svg onload=window.__xss=6>']);
        assert.equal(await page.getAttribute('.response-card:nth-of-type(2) .badge', 'class'), 'badge badge-fail');

        assert.equal(await page.locator('main img, main svg, main script, main b, main i').count(), 0);
        assert.equal(await page.evaluate(() => window.__xss), undefined);
        assert.deepEqual(record.dialogs, []);
        assert.deepEqual(record.errors, []);
        await page.close();
    });

    test('a run that does not exist shows the error and a way back', async () => {
        const { page } = await openPage(browser.context, viewer.url + '/?run=999');
        await page.waitForSelector('#run-error');
        assert.equal(await page.textContent('#run-error'), 'Run not found');
        await page.goto(viewer.url + '/?run=abc');
        await page.waitForSelector('#run-error');
        assert.equal(await page.textContent('#run-error'), 'Invalid run ID');
        await page.click('#back-btn');
        await page.waitForSelector('tr.run-row');
        await page.close();
    });
});

describe('dashboard for a user with elevated access', () => {
    let home;
    let platform;
    let viewer;
    let browser;

    before(async () => {
        home = seededHome();
        platform = await startFakePlatform('admin');
        fs.writeFileSync(path.join(home, '.olb-runner', 'config.json'), JSON.stringify({
            backends: {},
            defaults: { backend: 'openrouter', judge_backend: null, judge_model: 'openai/gpt-oss-20b' },
            platform: { url: platform.url, api_key: 'olb-test-platform-key' },
        }));
        viewer = await startViewer(home);
        browser = await launchBrowser();
    });

    after(async () => {
        await browser?.close();
        await viewer?.stop();
        await platform?.stop();
        removeDir(home);
    });

    test('shows the Developer Access badge', async () => {
        const { page } = await openPage(browser.context, viewer.url + '/');
        await page.waitForSelector('tr.run-row');
        assert.equal(await page.isVisible('#dev-badge'), true);
        assert.equal(await page.textContent('#dev-badge'), 'Developer Access');
        await page.close();
    });
});

describe('dashboard without a readable database', () => {
    test('keeps showing Loading... when the run list fails', async () => {
        const home = seededHome();
        const viewer = await startViewer(home);
        const browser = await launchBrowser();
        try {
            fs.rmSync(path.join(home, '.olb-runner', 'data', 'results.db'));
            const { page, record } = await openPage(browser.context, viewer.url + '/');
            await page.waitForLoadState('networkidle');
            assert.equal(await page.textContent('#main'), 'Loading...');
            assert.deepEqual(record.errors, []);
        } finally {
            await browser.close();
            await viewer.stop();
            removeDir(home);
        }
    });
});

describe('dashboard icon and rounding', () => {
    let home;
    let viewer;
    let browser;

    before(async () => {
        home = seededHome();
        // Exact ties at one decimal (81.25, 43.75) and a value stored just
        // below its tie (43.15): shown as the terminal and the report show them.
        const db = path.join(home, '.olb-runner', 'data', 'results.db');
        const updated = spawnSync('sqlite3', [db,
            'UPDATE test_runs SET score = 81.25 WHERE id = 1; ' +
            'UPDATE test_runs SET score = 43.75 WHERE id = 12; ' +
            'UPDATE test_runs SET score = 43.15, completed_at = started_at WHERE id = 3;'],
        { encoding: 'utf8' });
        assert.equal(updated.status, 0, updated.stderr);
        viewer = await startViewer(home);
        browser = await launchBrowser();
    });

    after(async () => {
        await browser?.close();
        await viewer?.stop();
        removeDir(home);
    });

    test('declares its icon inline: no icon request and no console error', async () => {
        const { page, record } = await openPage(browser.context);
        const consoleErrors = [];
        page.on('console', (message) => {
            if (message.type() === 'error') consoleErrors.push(message.text());
        });
        await page.goto(viewer.url + '/');
        await page.waitForSelector('tr.run-row');
        await page.waitForLoadState('networkidle');
        assert.deepEqual(consoleErrors, []);
        assert.deepEqual(record.requests.filter((url) => url.includes('favicon')), []);
        assert.equal(await page.getAttribute('link[rel="icon"]', 'href'), 'data:,');
        await page.close();
    });

    test('rounds scores half to even on the exact value, like the report', async () => {
        const { page } = await openPage(browser.context, viewer.url + '/');
        await page.waitForSelector('tr.run-row');
        const scores = await page.locator('tr.run-row').evaluateAll((trs) =>
            Object.fromEntries(trs.map((tr) => [tr.cells[0].textContent, tr.cells[3].textContent])));
        assert.deepEqual(scores, { 1: '81.2', 2: '-', 3: '43.1', 12: '43.8' });
        await page.click('tr[data-run-id="1"]');
        await page.waitForSelector('#run-score');
        assert.equal(await page.textContent('#run-score'), '81.2');
        await page.close();

        const output = path.join(home, 'report.html');
        const result = runCli(home, ['report', '--no-browser', '--run', '1', '-o', output]);
        assert.equal(result.status, 0, result.stdout + result.stderr);
        const report = await openPage(browser.context, pathToFileURL(output).href);
        assert.equal(await report.page.textContent('#score'), '81.2');
        await report.page.close();
    });
});
