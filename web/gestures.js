// Fingers on the picture, told apart: a tap is a left click, a long press a right click, a
// second tap soon after the first and near it a second click at the first one's point (the
// desktop takes the two as a double click), a one-finger drag a pan (or, in drag mode, a mouse
// drag), two fingers a pinch. The classifier is fed pointer events with their times and answers
// with actions; it keeps no clock of its own, so that its caller runs the long-press deadline
// (deadline(), then expire(now)).

// A finger that moves less than this (CSS pixels) still taps.
export const TAP_SLOP = 10;
// Held this long without moving: a long press.
export const LONG_PRESS_MS = 550;
// A second tap this soon after the first, this near it: the second click of a double click.
export const DOUBLE_TAP_MS = 400;
export const DOUBLE_TAP_SLOP = 24;

function distance(ax, ay, bx, by) {
  return Math.hypot(ax - bx, ay - by);
}

// Actions, each { type, ... } with points in the caller's coordinates:
//   click {x, y}            left press and release
//   rightclick {x, y}       right press and release
//   dragstart {x, y} / dragmove {x, y} / dragend {x, y}    a left-button drag (drag mode)
//   panstart / pan {dx, dy} / panend {dx, dy}              offsets from where the finger went down
//   pinchstart / pinch {factor, fromX, fromY, toX, toY} / pinchend {...}
//                           factor: finger distance now / at the start; from: the fingers'
//                           centre at the start, to: now
//   cancel                  a pan or pinch ended without effect (pointer cancelled)
export class GestureClassifier {
  constructor() {
    this.dragMode = false;
    this.pointers = new Map(); // id -> { x, y, startX, startY, startTime }
    this.state = 'idle'; // idle | pressed | longpressed | panning | dragging | pinching | spent
    this.lastTap = null; // { x, y, time } of the last click made by a tap
    this.pinchStart = null;
  }

  // The time at which expire() turns the held finger into a long press, or null.
  deadline() {
    if (this.state !== 'pressed') return null;
    const [p] = this.pointers.values();
    return p.startTime + LONG_PRESS_MS;
  }

  expire(now) {
    const at = this.deadline();
    if (at === null || now < at) return [];
    const [p] = this.pointers.values();
    this.state = 'longpressed';
    this.lastTap = null;
    return [{ type: 'rightclick', x: p.startX, y: p.startY }];
  }

  down(id, x, y, time) {
    const actions = this.expire(time);
    this.pointers.set(id, { x, y, startX: x, startY: y, startTime: time });
    if (this.pointers.size === 1) {
      if (this.state === 'idle') this.state = 'pressed';
      return actions;
    }
    if (this.pointers.size === 2 && this.state !== 'dragging' && this.state !== 'spent') {
      if (this.state === 'panning') actions.push({ type: 'cancel' });
      this.state = 'pinching';
      this.pinchStart = this.pinchGeometry();
      actions.push({ type: 'pinchstart' });
      return actions;
    }
    return actions;
  }

  move(id, x, y, time) {
    const p = this.pointers.get(id);
    if (!p) return [];
    const actions = this.expire(time);
    p.x = x;
    p.y = y;
    if (this.state === 'pressed' && distance(x, y, p.startX, p.startY) > TAP_SLOP) {
      if (this.dragMode) {
        this.state = 'dragging';
        actions.push({ type: 'dragstart', x: p.startX, y: p.startY });
      } else {
        this.state = 'panning';
        actions.push({ type: 'panstart' });
      }
    }
    if (this.state === 'dragging') actions.push({ type: 'dragmove', x, y });
    if (this.state === 'panning') {
      actions.push({ type: 'pan', dx: x - p.startX, dy: y - p.startY });
    }
    if (this.state === 'pinching' && this.pointers.size >= 2) {
      actions.push({ type: 'pinch', ...this.pinchNow() });
    }
    return actions;
  }

  up(id, x, y, time) {
    const p = this.pointers.get(id);
    if (!p) return [];
    const actions = this.expire(time);
    p.x = x;
    p.y = y;
    const state = this.state;
    if (state === 'pinching' && this.pointers.size === 2) {
      actions.push({ type: 'pinchend', ...this.pinchNow() });
    }
    this.pointers.delete(id);
    if (state === 'pressed') actions.push(this.tap(p, time));
    if (state === 'dragging') actions.push({ type: 'dragend', x, y });
    if (state === 'panning') actions.push({ type: 'panend', dx: x - p.startX, dy: y - p.startY });
    if (this.pointers.size === 0) {
      this.state = 'idle';
    } else if (state !== 'dragging') {
      // The fingers left behind do nothing until all are lifted.
      this.state = 'spent';
    }
    return actions;
  }

  // The pointer was taken away (the browser cancelled it): what it did ends without effect.
  cancel(id) {
    if (!this.pointers.has(id)) return [];
    const state = this.state;
    this.pointers.delete(id);
    const actions = [];
    if (state === 'dragging') actions.push({ type: 'dragend', x: NaN, y: NaN });
    if (state === 'panning' || state === 'pinching') actions.push({ type: 'cancel' });
    this.state = this.pointers.size === 0 ? 'idle' : 'spent';
    return actions;
  }

  tap(p, time) {
    const last = this.lastTap;
    const second = last && time - last.time <= DOUBLE_TAP_MS &&
      distance(p.startX, p.startY, last.x, last.y) <= DOUBLE_TAP_SLOP;
    if (second) {
      this.lastTap = null;
      return { type: 'click', x: last.x, y: last.y, second: true };
    }
    this.lastTap = { x: p.startX, y: p.startY, time };
    return { type: 'click', x: p.startX, y: p.startY, second: false };
  }

  pinchGeometry() {
    const [a, b] = this.pointers.values();
    return {
      distance: Math.max(1, distance(a.x, a.y, b.x, b.y)),
      x: (a.x + b.x) / 2,
      y: (a.y + b.y) / 2,
    };
  }

  pinchNow() {
    const now = this.pinchGeometry();
    const start = this.pinchStart;
    return {
      factor: now.distance / start.distance,
      fromX: start.x,
      fromY: start.y,
      toX: now.x,
      toY: now.y,
    };
  }
}
