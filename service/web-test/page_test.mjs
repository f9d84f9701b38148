// The page of the tavel program in headless Chromium: load it, enter lines of Japanese, untick a
// box, send, read the output and the count, copy; failed sends; the layout on a wide screen and
// on a phone's. Usage: node page_test.mjs <path of tavel>
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import assert from 'node:assert/strict';
import { chromium } from 'playwright-core';

const tavelPath = process.argv[2];
if (!tavelPath) {
  console.error('usage: node page_test.mjs <path of tavel>');
  process.exit(2);
}

// Runs tavel in a fresh directory and resolves with its port once it listens.
function startTavel(root) {
  const tavel = spawn(tavelPath, [], {
    cwd: root,
    env: { TAVEL_URLS: 'http://127.0.0.1:0', TMPDIR: root },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const port = new Promise((resolve, reject) => {
    const collect = (chunk) => {
      output += chunk;
      const match = output.match(/Now listening on: http:\/\/127\.0\.0\.1:(\d+)/);
      if (match) resolve(Number(match[1]));
    };
    tavel.stdout.on('data', collect);
    tavel.stderr.on('data', collect);
    tavel.on('exit', (code) => reject(new Error(`tavel ended with ${code}:\n${output}`)));
    tavel.on('error', reject);
  });
  const exited = new Promise((resolve) => {
    tavel.on('exit', (code) => resolve(code));
    tavel.on('error', () => resolve(null));
  });
  return { tavel, port, exited, log: () => output };
}

const root = mkdtempSync(join(tmpdir(), 'tavel-page-'));
const server = startTavel(root);
let browser;
try {
  const port = await server.port;
  const origin = `http://127.0.0.1:${port}`;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const context = await browser.newContext();
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  const page = await context.newPage();
  await page.goto(`${origin}/`);

  assert.equal(await page.title(), 'Tavel Service');
  assert.equal(await page.textContent('h1'), 'Tavel Service');
  assert.equal(await page.textContent('#count'), 'N/A');
  assert.equal(await page.getAttribute('#input', 'placeholder'), 'Input text here...');
  assert.equal(await page.getAttribute('#output', 'placeholder'), 'Output text here!');
  for (const box of ['#prefix', '#postfix', '#lyric']) {
    assert.equal(await page.isChecked(box), true, `${box} starts checked`);
  }

  // Whitespace around the text is trimmed before it is sent; inside it stays.
  await page.fill('#input', '\n  君の声\n一人で 歩く\n黑い猫\n\n');
  await page.uncheck('#prefix');
  const requestSeen = page.waitForRequest(`${origin}/convert`);
  await page.click('text=Send');
  const request = await requestSeen;
  assert.equal(request.method(), 'POST');
  assert.equal(request.headers()['content-type'], 'application/json;charset=UTF-8');
  assert.equal(request.postData(),
    JSON.stringify({ Prefix: false, Postfix: true, Lyric: true, Text: '君の声\n一人で 歩く\n黑い猫' }));

  await page.waitForFunction(() => document.getElementById('count').textContent !== 'N/A');
  const output = await page.inputValue('#output');
  assert.equal(output, '君(きみ)の声(こえ)\n一人(ひとり)で 歩(ある)く\n黑()い猫(ねこ)');
  assert.equal(await page.textContent('#count'), '1');

  await page.click('text=Copy');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), output);

  // A second conversion with every box ticked replaces the first.
  await page.check('#prefix');
  await page.fill('#input', '黑い猫');
  await page.click('text=Send');
  await page.waitForFunction(() => document.getElementById('count').textContent === '0');
  assert.equal(await page.inputValue('#output'), '黒(くろ)い猫(ねこ)');

  // A failed send alerts what happened and clears the output and the count, so that no stale
  // result is left to copy; each follows a good conversion.
  const convertUrl = `${origin}/convert`;
  const failures = [
    { name: 'a body over 1 MiB', text: '漢字'.repeat(200 * 1024),
      alert: 'Error: the text is too long' },
    { name: 'a line that cannot be converted', text: '猫\uFFFF', alert: 'Error: status 500' },
    { name: 'no reply', route: (route) => route.abort('connectionreset'),
      alert: 'Error: no reply from the server' },
    { name: 'a reply that is not JSON', route: (route) => route.fulfill({ status: 200, body: '{' }),
      alert: 'Invalid response from server' },
    { name: 'a negative Code',
      route: (route) => route.fulfill({ status: 200, body: '{"Code":-2,"Text":"x"}' }),
      alert: 'Error: -2' },
  ];
  for (const failure of failures) {
    await page.fill('#input', '猫');
    await page.click('text=Send');
    await page.waitForFunction(() => document.getElementById('output').value === '猫(ねこ)');
    assert.equal(await page.textContent('#count'), '0');

    if (failure.route) await page.route(convertUrl, failure.route);
    await page.fill('#input', failure.text ?? '猫');
    // The alert holds the page until it is answered, so it is answered as it opens.
    const alerted = page.waitForEvent('dialog').then(async (dialog) => {
      const message = dialog.message();
      await dialog.accept();
      return message;
    });
    await page.click('text=Send');
    assert.equal(await alerted, failure.alert, failure.name);
    assert.equal(await page.inputValue('#output'), '', `${failure.name}: output cleared`);
    assert.equal(await page.textContent('#count'), 'N/A', `${failure.name}: count cleared`);
    if (failure.route) await page.unroute(convertUrl);
  }

  // The two columns sit side by side on a wide screen and stack on a phone's.
  for (const screen of [{ width: 1280, isMobile: false, stacked: false },
    { width: 375, isMobile: true, stacked: true }]) {
    const screenContext = await browser.newContext({
      viewport: { width: screen.width, height: 800 }, isMobile: screen.isMobile });
    const screenPage = await screenContext.newPage();
    await screenPage.goto(`${origin}/`);
    const [left, right] = await screenPage.$$eval('.column',
      (columns) => columns.map((column) => column.getBoundingClientRect().toJSON()));
    const bodyWidth = await screenPage.evaluate(() => document.body.clientWidth);
    const label = `${screen.width} px`;
    if (screen.stacked) {
      assert.ok(right.top >= left.bottom, `${label}: the output column is below the input column`);
      assert.ok(bodyWidth < screen.width, `${label}: the page is laid out at the screen's width`);
      assert.equal(left.width, bodyWidth, `${label}: a column takes the page's width`);
    } else {
      assert.equal(right.top, left.top, `${label}: the columns share a row`);
      assert.ok(right.left >= left.right, `${label}: the output column is right of the input`);
    }
    await screenContext.close();
  }

  await browser.close();
  browser = undefined;
  server.tavel.kill('SIGTERM');
  assert.equal(await server.exited, 0, 'tavel stops cleanly');
  console.log('page test passed');
} catch (error) {
  console.error(error);
  console.error(`tavel log:\n${server.log()}`);
  process.exitCode = 1;
} finally {
  if (browser) await browser.close();
  if (server.tavel.exitCode === null) server.tavel.kill('SIGKILL');
  rmSync(root, { recursive: true, force: true });
}
