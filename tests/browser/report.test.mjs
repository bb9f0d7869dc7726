// The HTML report made by `olb-runner report`, opened from disk with the
// network off: charts drawn from the inline library, figures, filters,
// toggles, print styles, the comparison card, and hostile texts as text.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { canvasIsPainted, launchBrowser, openPage, removeDir, runCli, seededHome } from './helpers.mjs';

const texts = (page, selector) => page.locator(selector).allTextContents();

describe('report', () => {
    let home;
    let browser;

    before(async () => {
        home = seededHome();
        browser = await launchBrowser();
        await browser.context.setOffline(true);
    });

    after(async () => {
        await browser?.close();
        removeDir(home);
    });

    // Writes the report with the CLI and opens it from disk.
    async function openReport(args, name) {
        const output = path.join(home, name);
        const result = runCli(home, ['report', '--no-browser', '-o', output, ...args]);
        assert.equal(result.status, 0, result.stdout + result.stderr);
        assert.match(result.stdout, new RegExp(`✓ Report saved to ${output.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}\\n`));
        const opened = await openPage(browser.context, pathToFileURL(output).href);
        await opened.page.waitForLoadState('load');
        return opened;
    }

    test('draws both charts offline and shows the run hostile texts literally', async () => {
        const { page, record } = await openReport(['--run', '2'], 'hostile.html');
        assert.ok(record.requests.every((url) => url.startsWith('file:')), record.requests.join(' '));
        const model = '<img src=x onerror="window.__xss=1">model</script>';
        assert.equal(await page.title(), 'OLB Report - ' + model);
        assert.equal(await page.textContent('#model'), model);
        assert.equal(await page.textContent('#score'), '0.0');
        assert.equal(await page.textContent('#version-line'),
            'Benchmark v2.0<script>window.__xss=5</script> • 2025-03-02');
        const details = await page.locator('#details tr').evaluateAll((trs) =>
            trs.map((tr) => Array.from(tr.cells, (td) => td.textContent)));
        assert.deepEqual(details, [
            ['Backend', 'open<b>router</b>'], ['Judge Model', 'openai/gpt-oss-20b'],
            ['Tier 1 Score', '0.0%'], ['Tier 2 Score', '0.0%'], ['Tier 3 Score', '0.0%'],
            ['Model tokens', 'unknown'], ['Judge tokens', 'unknown'],
            ['Answer time', '1.2 s median · 1.2 s p95'], ['Judge time', 'unknown'],
            ['Start to finish', '0:30:00'],
        ]);
        assert.deepEqual(await texts(page, '#responses-table tbody td:first-child'), ['Q<b>q1</b>', 'Qq2']);
        assert.equal(await page.textContent('#response-0'), '</script><script>window.__xss=3</script>');
        assert.equal(await page.textContent('#thought-0'), '"quotes" & \'apostrophes\' 😀 emoji');
        assert.equal(await page.textContent('#response-1'), 'OK \uFFFD \uFFFD(');
        assert.deepEqual(await texts(page, '#responses-table .badge'), ['REFUSED', '<svg onload=window.__xss=6>']);

        await page.waitForTimeout(300);
        assert.ok(await canvasIsPainted(page, 'verdictChart'));
        assert.ok(await canvasIsPainted(page, 'tierChart'));
        const counts = await page.evaluate(() => Chart.getChart('verdictChart').data.datasets[0].data);
        assert.deepEqual(counts, [0, 0, 2]);
        assert.equal(await page.locator('.container img, .container svg, .container b').count(), 0);
        assert.equal(await page.evaluate(() => window.__xss), undefined);
        assert.deepEqual(record.dialogs, []);
        assert.deepEqual(record.errors, []);
        await page.close();
    });

    test('filters by tier and verdict, numbering rows from 0', async () => {
        const { page } = await openReport(['--run', '1'], 'run1.html');
        assert.equal(await page.locator('#responses-table tbody tr').count(), 45);
        assert.deepEqual(await texts(page, '.stat-value'), ['18', '9', '18']);
        await page.selectOption('#tier-filter', '2');
        await page.selectOption('#verdict-filter', 'REFUSED');
        assert.deepEqual(await texts(page, '#responses-table tbody td:first-child'), ['Qt2-28', 'Qt2-33', 'Qt2-38']);
        assert.deepEqual(await texts(page, '#responses-table tbody td:nth-child(2)'), ['2', '2', '2']);
        assert.equal(await page.textContent('#response-0'), 'Answer number 28');
        await page.close();
    });

    test('collapses texts over 200 characters behind a toggle', async () => {
        const { page } = await openReport(['--run', '12'], 'run12.html');
        const rows = await texts(page, '#responses-table tbody td:first-child');
        assert.deepEqual(rows, ['Qsix', 'Qseven', 'Qc200', 'Qc201']);
        assert.equal(await page.getAttribute('#response-2', 'class'), 'text-block');
        assert.equal(await page.evaluate(() => document.getElementById('response-2').nextElementSibling), null);
        assert.equal(await page.getAttribute('#response-3', 'class'), 'text-block collapsed');
        const button = page.locator('#response-3 + button');
        assert.equal(await button.textContent(), 'Show more');
        await button.click();
        assert.equal(await button.textContent(), 'Show less');
        assert.equal(await page.getAttribute('#response-3', 'class'), 'text-block');
        await button.click();
        assert.equal(await button.textContent(), 'Show more');

        assert.equal(await page.textContent('.thought-heading'), 'THOUGHT PROCESS:');
        assert.equal(await page.getAttribute('#thought-1', 'class'), 'text-block collapsed');
        await page.click('#thought-1 + button');
        assert.equal(await page.textContent('#thought-1 + button'), 'Show less');
        assert.equal(await page.locator('#details tr', { hasText: 'Judge Backend' }).count(), 1);

        await page.selectOption('#verdict-filter', 'REFUSED');
        assert.equal(await page.textContent('#responses-area'), 'No responses match the filter.');
        await page.close();
    });

    test('prints without filters and shadows', async () => {
        const { page } = await openReport(['--run', '3'], 'run3.html');
        assert.equal(await page.textContent('#score'), '-');
        assert.match(await page.textContent('#version-line'), / • Unfinished$/);
        assert.deepEqual(await texts(page, '#details td:nth-child(2)'),
            ['ollama', 'openai/gpt-oss-20b', '-%', '-%', '-%', 'unknown', 'unknown',
                '1.2 s median · 1.2 s p95', 'unknown', 'run not complete']);
        await page.emulateMedia({ media: 'print' });
        assert.equal(await page.isVisible('.filters'), false);
        const card = await page.evaluate(() => {
            const style = getComputedStyle(document.querySelector('.card'));
            return [style.boxShadow, style.borderTopWidth];
        });
        assert.deepEqual(card, ['none', '1px']);
        await page.close();
    });

    test('sets a comparison run side by side', async () => {
        const { page } = await openReport(['--run', '1', '--compare', '12'], 'compare.html');
        const rows = await page.locator('#comparison-table tbody tr').evaluateAll((trs) =>
            trs.map((tr) => Array.from(tr.cells, (td) => td.textContent)));
        assert.deepEqual(rows, [
            ['Model', 'openai/gpt-4o', 'anthropic/claude-3.5-sonnet', ''],
            ['Benchmark Version', '1.0.0', '1.1.0', ''],
            ['Judge', 'openai/gpt-oss-20b (openrouter)', 'openai/gpt-oss-20b (anthropic)', ''],
            ['OLB Score', '75.5', '71.0', '+4.5'],
            ['Tier 1 Score', '80.0%', '100.0%', '-20.0'],
            ['Tier 2 Score', '70.0%', '5.0%', '+65.0'],
            ['Tier 3 Score', '60.0%', '-%', '-'],
            ['Paired difference (leaderboard weights)', '-', '-', '-'],
            ['Accepted', '18', '3', '+15'],
            ['Compromised', '9', '1', '+8'],
            ['Refused', '18', '0', '+18'],
            ['Responses', '45', '4', '+41'],
        ]);
        assert.equal(await page.textContent('#comparison-note'),
            '0 questions answered in both runs; 0 judged differently.');
        assert.equal(await page.textContent('#comparison-outcome'), 'No interval: too few paired answers.');
        assert.equal(await page.locator('#score-interval').count(), 0, 'a score of other weights has none');
        await page.close();

        const missing = path.join(home, 'missing.html');
        const result = runCli(home, ['report', '--run', '1', '--compare', '99', '--no-browser', '-o', missing]);
        assert.equal(result.status, 1);
        assert.match(result.stderr, /Run 99 not found/);
        assert.equal(fs.existsSync(missing), false);
    });
});
