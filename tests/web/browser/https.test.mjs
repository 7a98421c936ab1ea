// The page in a phone's browser over HTTPS against the real headless server, which refuses
// logins that do not come encrypted: chromium trusts the server's own certificate (its public
// key pinned) and no other.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  Fingers, HeadlessServer, canvasBox, deviceArea, inputEvents, launchBrowser, login,
  patternScreen, phonePage, publicKeyPin, screenshot, waitForCanvas, waitForDesk,
} from './harness.mjs';

let server;
let browser;

before(async () => {
  server = await new HeadlessServer(patternScreen(1600, 2800), ['--require-encryption']).start();
  const certificate = server.certificate();
  const printed = server.log.lines.find((l) => l.startsWith('Certificate fingerprint (SHA-256): '));
  assert.equal(printed?.split(': ')[1], certificate.fingerprint256);
  const pin = publicKeyPin(certificate);
  browser = await launchBrowser([`--ignore-certificate-errors-spki-list=${pin}`]);
});

after(async () => {
  await browser?.close();
  await server?.dispose();
});

test('the page loads over https, logs in over wss, shows the screen and sends a tap', async () => {
  const page = await phonePage(browser);
  const sockets = [];
  const session = await page.createCDPSession();
  session.on('Network.webSocketCreated', (event) => sockets.push(event.url));
  await session.send('Network.enable');

  await login(page, server.httpsUrl);
  await waitForDesk(page);
  assert.equal(await page.evaluate(() => location.protocol), 'https:');
  assert.deepEqual(sockets, [`wss://127.0.0.1:${server.port}/socket`]);

  const area = await deviceArea(page);
  await waitForCanvas(page, server.screen.crop(0, 0, area.width, area.height), 'the first picture');
  await screenshot(page, 'https-desktop');

  // CSS point (50, 100) of the canvas is device pixel (150, 300): server pixel (150, 300).
  const box = await canvasBox(page);
  const fingers = new Fingers(page);
  const mark = server.log.lines.length;
  await fingers.down([[box.x + 50, box.y + 100]]);
  await fingers.up();
  const click = await server.log.until((lines) => {
    const events = inputEvents(lines.slice(mark));
    return events.length >= 4 ? events.slice(0, 4) : undefined;
  }, 'the tap');
  assert.deepEqual(click, ['move 150 300', 'left down', 'move 150 300', 'left up']);

  await session.detach();
  assert.deepEqual(page.errors.filter((e) => !e.includes('favicon')), []);
  await page.browserContext().close();
});
