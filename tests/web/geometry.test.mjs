import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  blockPlace, gridSize, layout, minZoom, panned, pinched, previewPick, viewToServer,
} from '../../web/geometry.js';

const phone = { width: 1170, height: 2532 };
const desktop = { width: 1920, height: 1080 };

test('at zoom 1 the view is the device area cut to the screen, and the region equals it', () => {
  const cases = [
    [phone, desktop, [1170, 1080]],
    [{ width: 2532, height: 1170 }, desktop, [1920, 1080]],
    [phone, { width: 1400, height: 2800 }, [1170, 2532]],
    [{ width: 5000, height: 5000 }, { width: 8000, height: 8000 }, [4096, 4096]],
  ];
  for (const [device, screen, [w, h]] of cases) {
    const v = layout(device, screen, 1, 0, 0);
    assert.deepEqual([v.viewWidth, v.viewHeight, v.regionWidth, v.regionHeight], [w, h, w, h]);
  }
});

test('zoom keeps the scale uniform and the region on the screen', () => {
  // Zoomed out as far as it goes: the whole screen in the phone's width.
  const out = layout(phone, desktop, 0.01, 500, 500);
  assert.equal(out.zoom, minZoom(phone, desktop));
  assert.deepEqual([out.regionX, out.regionY, out.regionWidth, out.regionHeight],
    [0, 0, 1920, 1080]);
  assert.deepEqual([out.viewWidth, out.viewHeight], [1170, 658]);
  // Zoomed in twice: half the device's size in server pixels, sent unscaled and shown twice as
  // large; moved back inside the screen.
  const twice = layout(phone, desktop, 2, 1900, 900);
  assert.deepEqual([twice.viewWidth, twice.viewHeight, twice.regionWidth, twice.regionHeight],
    [585, 1080, 585, 1080]);
  assert.deepEqual([twice.shownWidth, twice.shownHeight], [1170, 2160]);
  assert.deepEqual([twice.regionX, twice.regionY], [1920 - 585, 0]);
  // Close to 1 is 1: the picture stays unscaled.
  assert.equal(layout(phone, desktop, 1.04, 0, 0).zoom, 1);
});

test('view points map into the region as the desktop clients map them', () => {
  const unscaled = { regionX: 100, regionY: 50, viewWidth: 240, viewHeight: 268,
    regionWidth: 240, regionHeight: 268 };
  assert.deepEqual(viewToServer(unscaled, 0, 0), { x: 100, y: 50 });
  assert.deepEqual(viewToServer(unscaled, 10.7, 3.2), { x: 110, y: 53 });
  const zoomed = { regionX: 0, regionY: 0, viewWidth: 240, viewHeight: 268,
    regionWidth: 256, regionHeight: 285 };
  assert.deepEqual(viewToServer(zoomed, 100, 100), { x: 106, y: 106 });
});

test('a pan moves the region against the finger; a pinch keeps the point under the fingers',
  () => {
    const v = layout(phone, desktop, 1, 300, 0);
    const p = panned(v, phone, desktop, 100, -40);
    assert.deepEqual([p.regionX, p.regionY], [200, 0]); // y cannot go below 0
    assert.deepEqual([p.regionWidth, p.regionHeight], [v.regionWidth, v.regionHeight]);

    const tall = { width: 1920, height: 3000 };
    const start = layout(phone, tall, 1, 300, 0);
    const z = pinched(start, phone, tall, 2, 400, 500, 400, 500);
    assert.equal(z.zoom, 2);
    // Server point (300 + 400, 500) stays under device point (400, 500).
    assert.deepEqual([z.regionX + 400 / 2, z.regionY + 500 / 2], [700, 500]);
    // Zooming out from there as far as it goes: the screen's width in the phone's, scaled down
    // by the server.
    const out = pinched(z, phone, tall, 0.1, 400, 500, 400, 500);
    assert.equal(out.zoom, 1170 / 1920);
    assert.deepEqual([out.viewWidth, out.viewHeight, out.regionWidth, out.regionHeight,
      out.shownWidth], [1170, 1828, 1920, 3000, 1170]);
    assert.deepEqual([out.regionX, out.regionY], [0, 0]);
  });

test('a tap on the preview picks the region\'s corner', () => {
  const view = { regionX: 0, regionY: 0, viewWidth: 240, viewHeight: 268, regionWidth: 240,
    regionHeight: 268, zoom: 1 };
  const a = previewPick(view, { width: 1024, height: 768 }, 120, 134);
  assert.deepEqual([a.regionX, a.regionY], [512, 384]);
  const b = previewPick(view, { width: 800, height: 600 }, 239, 267);
  assert.deepEqual([b.regionX, b.regionY], [560, 332]);
});

test('blocks land where the grid puts them, rows counted from the bottom', () => {
  const grid = gridSize({ width: 640, height: 480 }, 32);
  assert.deepEqual(grid, { columns: 21, rows: 16, count: 336 });
  const view = { regionX: 16, regionY: 16, viewWidth: 240, viewHeight: 268 };
  // Block 0, cut to 16 x 16 by the left and bottom edges, lands in the bottom-left corner.
  assert.deepEqual(blockPlace(view, grid, 32, 0, 16, 16), { x: 0, y: 268 - 16 });
  const origin = { regionX: 0, regionY: 0, viewWidth: 240, viewHeight: 268 };
  assert.equal(blockPlace(origin, grid, 32, 7, 32, 32), null); // 224 + 32 > 240
  assert.deepEqual(blockPlace(origin, grid, 32, 7, 16, 32), { x: 224, y: 268 - 32 });
  assert.deepEqual(blockPlace(origin, grid, 32, 21 + 2, 32, 32), { x: 64, y: 268 - 64 });
});
