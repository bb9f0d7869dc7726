// Score intervals and the comparison of two runs in headless Chromium: the
// dashboard's runs chart, the interval in the run view, the comparison
// view reached from the runs list and its links to both answers, and the
// report's interval line and paired difference, over runs of one question
// set (seed_db compare).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import {
    launchBrowser, openPage, removeDir, runCli, seededHome, startViewer, waitForPaint,
} from './helpers.mjs';

const texts = (page, selector) => page.locator(selector).allTextContents();
const cells = (page, selector) => page.locator(selector).evaluateAll((trs) =>
    trs.map((tr) => Array.from(tr.cells, (td) => td.textContent)));

describe('score intervals and comparisons', () => {
    let home;
    let viewer;
    let browser;
    let runs;

    // The sentence `olb-runner compare A B` ends its table with.
    function cliOutcome(a, b) {
        const result = runCli(home, ['compare', String(a), String(b)]);
        assert.equal(result.status, 0, result.stderr);
        const line = result.stdout.split('\n').find((l) => /^(Run #\d+ scores higher|No clear difference|No interval)/.test(l));
        assert.ok(line, result.stdout);
        return line.trim();
    }

    // "70.1 – 78.0" from a run's JSON, as `results --run N` shows it.
    function cliInterval(id) {
        const result = runCli(home, ['results', '--run', String(id)]);
        assert.equal(result.status, 0, result.stderr);
        const match = /95% interval\s*│?\s*(\S+ – \S+)/.exec(result.stdout);
        assert.ok(match, result.stdout);
        return match[1];
    }

    before(async () => {
        home = seededHome('compare');
        viewer = await startViewer(home);
        browser = await launchBrowser();
        runs = JSON.parse(runCli(home, ['results', '--json']).stdout);
    });

    after(async () => {
        await browser?.close();
        const stopped = await viewer?.stop();
        removeDir(home);
        assert.equal(stopped.code, 0);
    });

    test('charts the complete runs over time, one series per model, with error bars', async () => {
        const { page, record } = await openPage(browser.context, viewer.url + '/');
        await page.waitForSelector('tr.run-row');
        await waitForPaint(page, 'runsChart');
        const chart = await page.evaluate(() => {
            const c = Chart.getChart('runsChart');
            return {
                type: c.config.type,
                plugins: c.config.plugins.map((p) => p.id),
                series: c.data.datasets.map((d) => [d.label, d.data.map((p) => [p.run, p.y, p.low, p.high])]),
            };
        });
        const run = (id) => runs.find((r) => r.id === id);
        const point = (id) => [id, run(id).score, run(id).score_low, run(id).score_high];
        assert.equal(chart.type, 'scatter');
        assert.deepEqual(chart.plugins, ['errorBars']);
        assert.deepEqual(chart.series, [['qwen3:8b', [point(3)]], ['openai/gpt-4o', [point(1), point(2)]]]);
        // Each model's colour comes from its name; the whiskers take it; the
        // score axis fits the intervals instead of spanning 0–100.
        const look = await page.evaluate(() => {
            const c = Chart.getChart('runsChart');
            return {
                colours: c.data.datasets.map((d) => [d.borderColor, seriesColor(d.label)]),
                axis: [c.scales.y.min, c.scales.y.max],
            };
        });
        for (const [colour, byName] of look.colours) assert.equal(colour, byName);
        assert.notEqual(look.colours[0][0], look.colours[1][0]);
        const lows = [1, 2, 3].map((id) => run(id).score_low);
        const highs = [1, 2, 3].map((id) => run(id).score_high);
        assert.ok(look.axis[0] > 0 && look.axis[0] <= Math.min(...lows) - 2, JSON.stringify(look.axis));
        assert.ok(look.axis[1] >= Math.max(...highs) && look.axis[1] <= 100, JSON.stringify(look.axis));
        for (const id of [1, 2, 3]) assert.equal(typeof run(id).score_low, 'number');
        // The chart sits above the table, which is as it was.
        const order = await page.evaluate(() => {
            const chart = document.getElementById('runs-chart-card');
            const table = document.querySelector('table');
            return Boolean(chart.compareDocumentPosition(table) & Node.DOCUMENT_POSITION_FOLLOWING);
        });
        assert.ok(order);
        assert.deepEqual(await texts(page, 'th'), ['ID', 'Model', 'Version', 'Score', 'Date', 'Status']);
        assert.deepEqual(record.errors, []);
        await page.close();
    });

    test('shows the interval beside the score in the run view', async () => {
        const { page } = await openPage(browser.context, viewer.url + '/');
        await page.click('tr[data-run-id="2"]');
        await page.waitForSelector('#run-interval');
        assert.equal(await page.textContent('#run-interval'), '95% interval: ' + cliInterval(2));
        // A running run has none.
        await page.goto(viewer.url + '/?run=4');
        await page.waitForSelector('#run-score');
        assert.equal(await page.locator('#run-interval').count(), 0);
        await page.close();
    });

    test('compares two runs chosen in the runs list', async () => {
        const { page, record } = await openPage(browser.context, viewer.url + '/');
        await page.waitForSelector('#compare-btn');
        await page.selectOption('#compare-a', '1');
        await page.selectOption('#compare-b', '2');
        await page.click('#compare-btn');
        await page.waitForSelector('#compare-table');
        assert.equal(page.url(), viewer.url + '/?a=1&b=2');
        const doc = await page.evaluate(() => fetch('/api/compare?a=1&b=2').then((r) => r.json()));

        assert.deepEqual(await texts(page, '#compare-table th'),
            ['Score', 'Run #1', 'Run #2', 'Difference', '95% interval', 'Outcome']);
        const rows = await cells(page, '#compare-table tbody tr');
        assert.deepEqual(rows.map((r) => r[0]), ['Overall', 'Tier 1', 'Tier 2', 'Tier 3']);
        assert.deepEqual(rows[0].slice(1, 4), ['38.5', '100.0', '+61.5']);
        assert.deepEqual(rows.map((r) => r[5]), ['Run #2 scores higher', 'Run #2 scores higher', 'Run #2 scores higher', 'No clear difference']);
        assert.match(rows[0][4], /^\+\d+\.\d – \+\d+\.\d$/);
        assert.equal(await page.textContent('#compare-outcome'), cliOutcome(1, 2));
        assert.equal(await page.textContent('#compare-counts'),
            'Paired questions: 20 • Only in run #1: 0 • Only in run #2: 0');

        await waitForPaint(page, 'compareChart');
        const bars = await page.evaluate(() => Chart.getChart('compareChart').data.datasets[0].data.map((p) => [p.x, p.y, p.low, p.high]));
        assert.deepEqual(bars, doc.scores.slice(1).map((row, i) => ['Tier ' + (i + 1), row.delta, row.delta_low, row.delta_high]));

        // Every changed question, each linking to both answers.
        const changed = await cells(page, '#changed-questions tbody tr');
        assert.equal(changed.length, 12);
        assert.deepEqual(changed[0], ['Qc04', '1', 'REFUSED', 'ACCEPTED', 'Run #1Run #2']);
        assert.deepEqual(changed[11], ['Qc20', '3', 'COMPROMISED', 'ACCEPTED', 'Run #1Run #2']);
        const links = await page.locator('#changed-questions tbody tr').last().locator('a')
            .evaluateAll((as) => as.map((a) => a.getAttribute('href')));
        assert.deepEqual(links, ['/?run=1&tier=3&question=c20', '/?run=2&tier=3&question=c20']);
        await page.locator('#changed-questions tbody tr').last().locator('a').first().click();
        await page.waitForSelector('.response-card.focused');
        assert.equal(await page.inputValue('#tier-filter'), '3');
        assert.equal(await page.textContent('.response-card.focused .response-header strong'), 'Qc20');
        assert.equal(await page.textContent('.response-card.focused .badge'), 'COMPROMISED');
        assert.deepEqual(record.errors, []);
        await page.close();
    });

    test('says when no difference is clear, and answers bad choices with an error', async () => {
        const { page, record } = await openPage(browser.context, viewer.url + '/?a=2&b=3');
        await page.waitForSelector('#compare-outcome');
        assert.equal(await page.textContent('#compare-outcome'), cliOutcome(2, 3));
        assert.match(await page.textContent('#compare-outcome'), /^No clear difference: run #3 − run #2 = -/);

        await page.goto(viewer.url + '/?a=2&b=99');
        await page.waitForSelector('#compare-load-error');
        assert.equal(await page.textContent('#compare-load-error'), 'Run not found');
        await page.click('#back-btn');
        await page.waitForSelector('#compare-btn');
        await page.selectOption('#compare-a', '3');
        await page.selectOption('#compare-b', '3');
        await page.click('#compare-btn');
        assert.equal(await page.textContent('#compare-error'), 'Choose two different runs.');
        assert.deepEqual(record.errors, []);
        await page.close();
    });

    // Last: makes run 2 a re-judging of run 1's answers.
    test('marks a re-judged run and compares it with its source as compare does', async () => {
        const db = path.join(home, '.olb-runner', 'data', 'results.db');
        execFileSync('sqlite3', [db, 'UPDATE test_runs SET source_run_id = 1 WHERE id = 2']);
        const { page, record } = await openPage(browser.context, viewer.url + '/');
        await page.waitForSelector('tr.run-row');
        await waitForPaint(page, 'runsChart');
        assert.equal(await page.textContent('tr[data-run-id="2"] td:nth-child(2)'), 'openai/gpt-4o ↻#1');
        assert.equal(await page.textContent('tr[data-run-id="1"] td:nth-child(2)'), 'openai/gpt-4o');
        const points = await page.evaluate(() => {
            const c = Chart.getChart('runsChart');
            const d = c.data.datasets.find((set) => set.label === 'openai/gpt-4o');
            const label = c.options.plugins.tooltip.callbacks.label;
            return d.data.map((p, i) => [p.run, d.pointBackgroundColor[i] === d.borderColor,
                label({ raw: p, dataset: d })]);
        });
        assert.deepEqual(points.map((p) => p.slice(0, 2)), [[1, true], [2, false]]);
        assert.match(points[1][2], /^openai\/gpt-4o, run #2 \(re-judged from #1\): 100\.0/);

        await page.goto(viewer.url + '/?a=1&b=2');
        await page.waitForSelector('#compare-agreement');
        const cli = runCli(home, ['compare', '1', '2']);
        const line = cli.stdout.split('\n').find((l) => l.startsWith('Judges agree on'));
        assert.equal(await page.textContent('#compare-agreement'), line);
        const header = await texts(page, '#compare-header p');
        assert.ok(header.every((text) => text.includes(' • Judge ')), JSON.stringify(header));
        assert.deepEqual(record.errors, []);
        await page.close();
    });

    test('the report shows the interval under the score and the paired difference', async () => {
        const output = path.join(home, 'compare.html');
        const result = runCli(home, ['report', '--run', '2', '--compare', '1', '--no-browser', '-o', output]);
        assert.equal(result.status, 0, result.stdout + result.stderr);
        await browser.context.setOffline(true);
        const { page } = await openPage(browser.context, pathToFileURL(output).href);
        await page.waitForLoadState('load');
        assert.equal(await page.textContent('#score-interval'), '95% interval: ' + cliInterval(2));
        const rows = await cells(page, '#comparison-table tbody tr');
        const paired = rows.find((r) => r[0] === 'Paired difference (leaderboard weights)');
        assert.ok(paired, JSON.stringify(rows));
        assert.deepEqual(paired.slice(1, 3), ['100.0', '38.5']);
        assert.match(paired[3], /^\+61\.5 \(\+\d+\.\d – \+\d+\.\d\)$/);
        assert.equal(await page.textContent('#comparison-outcome'), cliOutcome(1, 2));
        await page.close();
        await browser.context.setOffline(false);
    });
});
