// The page in a phone's browser (390 x 844 CSS pixels at 3 device pixels each, touch) against
// the real headless server serving a picture file: what the canvas shows, what the fingers and
// the keyboard do on the server, turning the phone, and the texts a drop leaves.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import {
  Fingers, HeadlessServer, LANDSCAPE, PASSWORD, WAIT_MS, canvasBox, canvasPicture, deviceArea,
  inputEvents, launchBrowser, login, patternScreen, phonePage, screenshot, waitForCanvas,
  waitForDesk, waitForStatus,
} from './harness.mjs';

// Taller and wider than the phone in portrait, so that the view fills the page at zoom 1.
const SCREEN_WIDTH = 1600;
const SCREEN_HEIGHT = 2800;

let server;
let browser;

before(async () => {
  server = await new HeadlessServer(patternScreen(SCREEN_WIDTH, SCREEN_HEIGHT)).start();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.dispose();
});

// Logs in and waits for the first picture: the screen's top-left corner at zoom 1.
async function loggedInPage(viewport) {
  const page = await phonePage(browser, viewport);
  await login(page, server.url);
  const area = await deviceArea(page);
  const view = { width: Math.min(area.width, SCREEN_WIDTH),
    height: Math.min(area.height, SCREEN_HEIGHT) };
  await waitForCanvas(page, server.screen.crop(0, 0, view.width, view.height), 'the first picture');
  return { page, view };
}

async function closePage(page) {
  assert.deepEqual(page.errors.filter((e) => !e.includes('favicon')), []);
  await page.browserContext().close();
}

// Waits for the server's input log to hold, from line from on, the events check accepts.
function inputAfter(from, count, what) {
  return server.log.until((lines) => {
    const events = inputEvents(lines.slice(from));
    return events.length >= count ? events.slice(0, count) : undefined;
  }, what);
}

// Waits until the canvas passes check (a function that throws until it does).
async function waitForPicture(page, check, what) {
  const end = Date.now() + WAIT_MS;
  for (;;) {
    try {
      check(await canvasPicture(page));
      return;
    } catch (error) {
      if (Date.now() > end) throw new Error(`the canvas never showed ${what}: ${error.message}`);
    }
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// Asserts that picture shows the whole screen shrunk to its size: each tile's colour where the
// tile's centre lands.
function assertWholeScreen(picture) {
  for (let ty = 0; ty < 8; ++ty) {
    for (let tx = 0; tx < 8; ++tx) {
      const sx = Math.floor(((tx + 0.5) * SCREEN_WIDTH) / 8);
      const sy = Math.floor(((ty + 0.5) * SCREEN_HEIGHT) / 8);
      const want = server.screen.at(sx, sy);
      const got = picture.at(Math.floor((sx * picture.width) / SCREEN_WIDTH),
        Math.floor((sy * picture.height) / SCREEN_HEIGHT));
      for (let c = 0; c < 3; ++c) {
        assert.ok(Math.abs(want[c] - got[c]) <= 20, `tile ${tx}, ${ty}: ${got} for ${want}`);
      }
    }
  }
}

test('the first picture is the screen pixel for pixel, and a changed screen is followed', async () => {
  const { page, view } = await loggedInPage();
  assert.equal(view.width, 1170);
  await screenshot(page, 'portrait-desktop');
  const changed = server.screen.clone();
  for (let y = 300; y < 332; ++y) for (let x = 200; x < 232; ++x) changed.set(x, y, [255, 255, 0]);
  server.writeScreen(changed);
  await waitForCanvas(page, changed.crop(0, 0, view.width, view.height), 'the changed screen');
  await closePage(page);
});

test('a tap clicks, a long press right-clicks, a double tap double-clicks, Drag drags', async () => {
  const { page } = await loggedInPage();
  const fingers = new Fingers(page);
  const box = await canvasBox(page);
  // CSS point (50, 100) of the canvas is device pixel (150, 300): server pixel (150, 300).
  const at = [box.x + 50, box.y + 100];
  const click = ['move 150 300', 'left down', 'move 150 300', 'left up'];

  let mark = server.log.lines.length;
  await fingers.down([at]);
  await fingers.up();
  assert.deepEqual(await inputAfter(mark, 4, 'a click'), click);

  mark = server.log.lines.length;
  await fingers.down([at]);
  await server.log.until((lines) => (lines.slice(mark).includes('right up') ? true : undefined),
    'the long press');
  await fingers.up();
  assert.deepEqual(await inputAfter(mark, 4, 'a right click'),
    ['move 150 300', 'right down', 'move 150 300', 'right up']);

  mark = server.log.lines.length;
  for (let i = 0; i < 2; ++i) {
    await fingers.down([at]);
    await fingers.up();
  }
  assert.deepEqual(await inputAfter(mark, 8, 'a double click'), [...click, ...click]);

  await (await page.waitForSelector('::-p-aria(Drag)')).tap();
  assert.equal(await page.$eval('#drag', (b) => b.getAttribute('aria-pressed')), 'true');
  mark = server.log.lines.length;
  await fingers.drag(at, [box.x + 90, box.y + 160], 8);
  const drag = await server.log.until((lines) => {
    const events = inputEvents(lines.slice(mark));
    return events.includes('left up') ? events : undefined;
  }, 'the drag');
  assert.deepEqual(drag.slice(0, 2), ['move 150 300', 'left down']);
  assert.deepEqual(drag.slice(-2), ['move 270 480', 'left up']);
  assert.ok(drag.slice(2, -2).every((e) => e.startsWith('move ')), drag.join(', '));
  assert.ok(drag.length >= 8, 'the finger\'s moves are sent as it moves');
  await closePage(page);
});

test('a one-finger drag pans the region, a pinch zooms it and the blocks come sharp', async () => {
  const { page, view } = await loggedInPage();
  const fingers = new Fingers(page);
  const box = await canvasBox(page);
  // 100 CSS pixels left and 50 up: the region moves 300 and 150 server pixels the other way.
  await fingers.drag([box.x + 300, box.y + 400], [box.x + 200, box.y + 350], 10);
  await waitForCanvas(page, server.screen.crop(300, 150, view.width, view.height),
    'the panned region');

  // The fingers from 100 to 200 CSS pixels apart around (195, 400): twice the zoom, and server
  // point (300 + 585, 150 + 1200) stays under the fingers. The server sends the region of half
  // the device's size (585 x 1188, from (885 - 292.5, 1350 - 600), rounded) unscaled, and the
  // page shows each pixel twice as large.
  const y = box.y + 400;
  const pinch = async (fromGap, toGap) => {
    await fingers.down([[box.x + 195 - fromGap / 2, y], [box.x + 195 + fromGap / 2, y]]);
    for (let i = 1; i <= 5; ++i) {
      const gap = fromGap + ((toGap - fromGap) * i) / 5;
      await fingers.move([[box.x + 195 - gap / 2, y], [box.x + 195 + gap / 2, y]]);
    }
  };
  await pinch(100, 200);
  await screenshot(page, 'portrait-pinch-moving', true);
  await fingers.up();
  await waitForCanvas(page, server.screen.crop(593, 750, 585, 1188), 'the enlarged region');
  await screenshot(page, 'portrait-zoomed-in');
  const tapAt = async (x, yy) => {
    const mark = server.log.lines.length;
    await fingers.down([[x, yy]]);
    await fingers.up();
    return (await inputAfter(mark, 4, 'a click'))[0];
  };
  assert.equal(await tapAt(box.x + 195, y), 'move 885 1350');

  // Back to zoom 1 around the same point: about the panned region again (rounded on the way),
  // pixel for pixel; a tap in the picture's corner tells which region the page asked for.
  await pinch(200, 100);
  await fingers.up();
  await page.waitForFunction((w) => document.querySelector('#screen').width === w, {},
    view.width);
  const corner = await canvasBox(page);
  const [rx, ry] = (await tapAt(corner.x, corner.y)).split(' ').slice(1).map(Number);
  assert.ok(Math.abs(rx - 300) <= 1 && Math.abs(ry - 150) <= 1, `region at ${rx}, ${ry}`);
  await waitForCanvas(page, server.screen.crop(rx, ry, view.width, view.height),
    'the region at zoom 1');

  // As far out as it goes: the whole screen's width in the phone's (1170 / 1600), the region the
  // whole screen, scaled down by the server into a view of 1170 x about 2048.
  await pinch(200, 50);
  await fingers.up();
  await page.waitForFunction(() => document.querySelector('#screen').height < 2100);
  const whole = await canvasBox(page);
  const [wx, wy] = (await tapAt(whole.x + 100, whole.y + 100)).split(' ').slice(1).map(Number);
  assert.ok(Math.abs(wx - 410) <= 1 && Math.abs(wy - 410) <= 1, `${wx}, ${wy}`);
  await waitForPicture(page, assertWholeScreen, 'the whole screen');
  await screenshot(page, 'portrait-zoomed-out');
  await closePage(page);
});

test('Preview shows the whole screen, and a tap on it picks the region', async () => {
  const { page, view } = await loggedInPage();
  await (await page.waitForSelector('::-p-aria(Preview)')).tap();
  await page.waitForFunction(() => document.querySelector('#hint').textContent ===
    'Tap where the view should begin');
  await screenshot(page, 'portrait-preview');
  // The whole screen shrunk to the view: each tile's colour where the tile's centre lands.
  await waitForPicture(page, assertWholeScreen, 'the preview');
  // A tap at device pixel (390, 792): that point of the screen becomes the region's corner,
  // moved back so that the region ends at the screen's edges.
  const box = await canvasBox(page);
  const fingers = new Fingers(page);
  await fingers.down([[box.x + 130, box.y + 264]]);
  await fingers.up();
  const x = Math.trunc(Math.fround(Math.fround(SCREEN_WIDTH / view.width) * 390));
  const y = Math.trunc(Math.fround(Math.fround(SCREEN_HEIGHT / view.height) * 792));
  const rx = Math.min(x, SCREEN_WIDTH - view.width);
  const ry = Math.min(y, SCREEN_HEIGHT - view.height);
  assert.ok(rx > 0 && ry > 0);
  await waitForCanvas(page, server.screen.crop(rx, ry, view.width, view.height),
    'the picked region');
  await closePage(page);
});

test('typed text reaches the server as keys in typed order, with the extra keys', async () => {
  const { page } = await loggedInPage();
  await (await page.waitForSelector('::-p-aria(Keyboard)')).tap();
  await page.waitForFunction(() => document.activeElement === document.querySelector('#typing'));
  await screenshot(page, 'portrait-keyboard');
  // Each record is one stroke: Shift pressed around it when asked for, Shift and Control
  // released after it.
  const stroke = (vk, shift) => [...(shift ? ['key 16 down'] : []), `key ${vk} down`,
    `key ${vk} up`, 'key 16 up', 'key 17 up'];
  const typed = [[72, true], [105 - 32, false], [188, false], [32, false], [53, false],
    [52, true], [49, true]];
  let mark = server.log.lines.length;
  await page.keyboard.type('Hi, 5$!');
  const expected = typed.flatMap(([vk, shift]) => stroke(vk, shift));
  assert.deepEqual(await inputAfter(mark, expected.length, 'the typed keys'), expected);

  mark = server.log.lines.length;
  await page.keyboard.type('éxü');
  assert.deepEqual(await inputAfter(mark, 4, 'the x'), stroke(88, false));
  await page.waitForFunction(() => !document.querySelector('#notice').hidden);
  assert.equal(await page.$eval('#notice', (n) => n.textContent),
    '“é” has no key on a US keyboard and is not sent.');
  await screenshot(page, 'portrait-untyped-notice');

  mark = server.log.lines.length;
  await (await page.waitForSelector('::-p-aria(Esc)')).tap();
  await (await page.waitForSelector('::-p-aria(F5)')).tap();
  await (await page.waitForSelector('::-p-aria(Ctrl)')).tap();
  await page.keyboard.type('c');
  const controlled = ['key 17 down', 'key 67 down', 'key 67 up', 'key 16 up', 'key 17 up'];
  assert.deepEqual(await inputAfter(mark, 13, 'the extra keys'),
    [...stroke(27, false), ...stroke(116, false), ...controlled]);
  await closePage(page);
});

test('turning the phone asks for a view of the new size', async () => {
  const { page } = await loggedInPage();
  await page.setViewport(LANDSCAPE);
  const area = await deviceArea(page);
  assert.ok(area.width > area.height);
  const width = Math.min(area.width, SCREEN_WIDTH);
  await waitForCanvas(page, server.screen.crop(0, 0, width, area.height), 'the landscape view');
  const box = await canvasBox(page);
  // Centred on whole device pixels.
  assert.equal(Math.round(box.x * 3), Math.floor((area.width - width) / 2));
  await screenshot(page, 'landscape-desktop');
  await closePage(page);
});

test('the states of a connection are shown, and Connect works again after a drop', async () => {
  const page = await phonePage(browser);
  await page.goto(server.url);
  await screenshot(page, 'portrait-login');
  await login(page, server.url, 'not the password');
  await waitForStatus(page, 'Invalid password.');
  await screenshot(page, 'portrait-invalid-password');

  // While the server does not answer, the page says that it is connecting.
  const field = await page.waitForSelector('::-p-aria(Password)');
  await field.type(PASSWORD);
  server.process.kill('SIGSTOP');
  try {
    await (await page.waitForSelector('::-p-aria(Connect)')).tap();
    await waitForStatus(page, 'Connecting…');
    assert.equal(await page.$eval('#connect', (b) => b.disabled), true);
    // Quick, at CSS pixels: the page gives up on a silent server after 5 s.
    await screenshot(page, 'portrait-connecting', true);
  } finally {
    server.process.kill('SIGCONT');
  }
  await waitForDesk(page);

  await server.stop();
  await waitForStatus(page, 'Disconnected.');
  await screenshot(page, 'portrait-disconnected');
  await server.start();
  await (await page.waitForSelector('::-p-aria(Password)')).type(PASSWORD);
  await (await page.waitForSelector('::-p-aria(Connect)')).tap();
  await waitForDesk(page);
  // Nothing connected on its own in between: the one connection is the one asked for.
  assert.equal(server.log.lines.filter((l) => l === 'Connected to client.').length, 1);
  await page.setViewport(LANDSCAPE);
  await server.stop();
  await waitForStatus(page, 'Disconnected.');
  await screenshot(page, 'landscape-disconnected');
  await server.start();
  await closePage(page);
});
