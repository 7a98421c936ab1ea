// Where the page looks: the view (the picture the server makes for the page), the region (the
// part of the server's screen shown in it, in server pixels), the zoom (device pixels per server
// pixel) and the size the picture is shown at on the device, and the grid arithmetic that places
// the server's blocks.
//
// The server lowers a view larger than its screen to the screen, so the page does the same and
// keeps the scale uniform. At zoom 1 and below the view is the device area, cut to what the
// screen fills at that zoom, the region is the view divided by the zoom and the server scales it
// down. Above 1 the server sends the region unscaled (region and view equal) and the page shows
// each pixel enlarged: the server numbers its blocks over its screen from the region's origin
// on, so a view larger than its region would reach past the grid and never be filled. At zoom 1
// the picture is the screen pixel for pixel.

import { MAX_VIEW_SIDE } from './protocol.js';

// The most a pinch magnifies (device pixels per server pixel).
export const MAX_ZOOM = 4;
// Zooms this close to 1 are 1: there the server sends the screen unscaled, pixel for pixel.
const SNAP_TO_ONE = 0.06;

function clamp(value, low, high) {
  return Math.min(Math.max(value, low), high);
}

// The least zoom: the whole screen in the device area, never above 1.
export function minZoom(device, screen) {
  return Math.min(1, device.width / screen.width, device.height / screen.height);
}

export function clampZoom(zoom, device, screen) {
  const z = clamp(zoom, minZoom(device, screen), MAX_ZOOM);
  return Math.abs(z - 1) < SNAP_TO_ONE ? 1 : z;
}

// The view side for one axis: the device side at this zoom, no more than the screen fills, no
// more than the screen itself (the server's own bound) and than any view the server works with.
function viewSide(deviceSide, screenSide, zoom) {
  const wanted = zoom > 1 ? deviceSide / zoom : Math.min(deviceSide, screenSide * zoom);
  const side = Math.min(Math.round(wanted), screenSide, MAX_VIEW_SIDE);
  return Math.max(1, Math.floor(side));
}

// The origin moved back inside the screen, as far as the region fits.
function clampOrigin(origin, size, screenSide) {
  return clamp(Math.round(origin), 0, Math.max(0, screenSide - size));
}

// The view and region for a device area (device pixels), a screen, a zoom and a wished region
// origin: { viewWidth, viewHeight, regionX, regionY, regionWidth, regionHeight, zoom,
// shownWidth, shownHeight }, the last two the picture's size on the device.
export function layout(device, screen, zoom, originX, originY) {
  const z = clampZoom(zoom, device, screen);
  const viewWidth = viewSide(device.width, screen.width, z);
  const viewHeight = viewSide(device.height, screen.height, z);
  const scaled = z < 1;
  const regionWidth = scaled ? clamp(Math.round(viewWidth / z), 1, screen.width) : viewWidth;
  const regionHeight = scaled ? clamp(Math.round(viewHeight / z), 1, screen.height) : viewHeight;
  const enlarge = Math.max(z, 1);
  return {
    viewWidth,
    viewHeight,
    regionWidth,
    regionHeight,
    regionX: clampOrigin(originX, regionWidth, screen.width),
    regionY: clampOrigin(originY, regionHeight, screen.height),
    zoom: z,
    shownWidth: viewWidth * enlarge,
    shownHeight: viewHeight * enlarge,
  };
}

// The server point under view point (x, y): the region scaled to the view in single precision,
// truncated, as the desktop clients map their pointer.
export function viewToServer(v, x, y) {
  let rx = Math.trunc(x);
  let ry = Math.trunc(y);
  if (v.regionWidth !== v.viewWidth || v.regionHeight !== v.viewHeight) {
    rx = Math.trunc(Math.fround(Math.fround(v.regionWidth / v.viewWidth) * x));
    ry = Math.trunc(Math.fround(Math.fround(v.regionHeight / v.viewHeight) * y));
  }
  return { x: v.regionX + rx, y: v.regionY + ry };
}

// The layout after a one-finger pan of (dx, dy) device pixels: the picture follows the finger.
export function panned(v, device, screen, dx, dy) {
  const x = v.regionX - (dx * v.regionWidth) / v.shownWidth;
  const y = v.regionY - (dy * v.regionHeight) / v.shownHeight;
  return layout(device, screen, v.zoom, x, y);
}

// The layout after a pinch that scaled the finger distance by factor, with the fingers' centre
// moved from (fromX, fromY) to (toX, toY), device pixels from the picture's top-left corner:
// the server point under the first centre ends under the second.
export function pinched(v, device, screen, factor, fromX, fromY, toX, toY) {
  const zoom = clampZoom(v.zoom * factor, device, screen);
  const pointX = v.regionX + (fromX * v.regionWidth) / v.shownWidth;
  const pointY = v.regionY + (fromY * v.regionHeight) / v.shownHeight;
  const next = layout(device, screen, zoom, 0, 0);
  const x = pointX - (toX * next.regionWidth) / next.shownWidth;
  const y = pointY - (toY * next.regionHeight) / next.shownHeight;
  return layout(device, screen, zoom, x, y);
}

// The region chosen by a tap at view point (tx, ty) on a whole-screen preview: the tapped point
// becomes the region's top-left corner, moved back so that the region stays on the screen.
export function previewPick(v, screen, tx, ty) {
  const x = Math.trunc(Math.fround(Math.fround(screen.width / v.viewWidth) * tx));
  const y = Math.trunc(Math.fround(Math.fround(screen.height / v.viewHeight) * ty));
  return {
    ...v,
    regionX: clampOrigin(x, v.regionWidth, screen.width),
    regionY: clampOrigin(y, v.regionHeight, screen.height),
  };
}

// The server's grid: one more block than the screen holds whole, on each axis.
export function gridSize(screen, blockSize) {
  const columns = Math.floor(screen.width / blockSize) + 1;
  const rows = Math.floor(screen.height / blockSize) + 1;
  return { columns, rows, count: columns * rows };
}

// Where the image of block index lands, as the canvas's top-left x and y, or null when it does
// not fit the view. Grid rows count from the bottom of the picture; a block cut by the view's
// left or bottom edge arrives narrowed to its inner part.
export function blockPlace(v, grid, blockSize, index, width, height) {
  let x = (index % grid.columns) * blockSize - v.regionX;
  let y = Math.floor(index / grid.columns) * blockSize - v.regionY;
  if (x < 0 && width < blockSize) x += blockSize - width;
  if (y < 0 && height < blockSize) y += blockSize - height;
  if (x < 0 || x + width > v.viewWidth || y < 0 || y + height > v.viewHeight) return null;
  return { x, y: v.viewHeight - y - height };
}
