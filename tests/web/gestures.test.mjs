import { test } from 'node:test';
import assert from 'node:assert/strict';
import { GestureClassifier, LONG_PRESS_MS, DOUBLE_TAP_MS } from '../../web/gestures.js';

const types = (actions) => actions.map((a) => a.type);

test('a tap is a click where the finger went down', () => {
  const g = new GestureClassifier();
  assert.deepEqual(g.down(1, 100, 200, 0), []);
  assert.deepEqual(g.move(1, 104, 203, 50), []); // within the slop
  assert.deepEqual(g.up(1, 105, 203, 120), [{ type: 'click', x: 100, y: 200, second: false }]);
  assert.equal(g.deadline(), null);
});

test('a second tap soon and near is the second click at the first point; late or far is not',
  () => {
    const cases = [
      // [second tap start time, x offset, second]
      [200, 8, true],
      [DOUBLE_TAP_MS + 150, 0, false],
      [200, 60, false],
    ];
    for (const [time, dx, second] of cases) {
      const g = new GestureClassifier();
      g.down(1, 50, 50, 0);
      g.up(1, 50, 50, 100);
      g.down(2, 50 + dx, 52, time);
      const [action] = g.up(2, 50 + dx, 52, time + 50);
      assert.equal(action.second, second, `at ${time}, ${dx} px`);
      assert.deepEqual([action.x, action.y], second ? [50, 50] : [50 + dx, 52]);
    }
    // A third tap starts a new pair.
    const g = new GestureClassifier();
    for (let i = 0; i < 3; ++i) {
      g.down(i, 10, 10, i * 150);
      const [a] = g.up(i, 10, 10, i * 150 + 40);
      assert.equal(a.second, i === 1);
    }
  });

test('a held finger is a right click at its deadline, and its lifting does nothing more', () => {
  const g = new GestureClassifier();
  g.down(1, 30, 40, 1000);
  assert.equal(g.deadline(), 1000 + LONG_PRESS_MS);
  assert.deepEqual(g.expire(1000 + LONG_PRESS_MS - 1), []);
  assert.deepEqual(g.expire(1000 + LONG_PRESS_MS), [{ type: 'rightclick', x: 30, y: 40 }]);
  assert.equal(g.deadline(), null);
  assert.deepEqual(g.up(1, 30, 40, 3000), []);
  // A finger lifted after its deadline without a timer run is still a long press.
  g.down(2, 1, 1, 5000);
  assert.deepEqual(types(g.up(2, 1, 1, 5000 + LONG_PRESS_MS + 5)), ['rightclick']);
});

test('one finger that moves pans, or drags the mouse in drag mode', () => {
  const g = new GestureClassifier();
  g.down(1, 100, 100, 0);
  assert.deepEqual(g.move(1, 130, 90, 30), [{ type: 'panstart' }, { type: 'pan', dx: 30, dy: -10 }]);
  assert.deepEqual(g.expire(10000), []); // no long press once moving
  assert.deepEqual(g.up(1, 140, 80, 60), [{ type: 'panend', dx: 40, dy: -20 }]);

  g.dragMode = true;
  g.down(1, 100, 100, 100);
  assert.deepEqual(g.move(1, 100, 120, 130),
    [{ type: 'dragstart', x: 100, y: 100 }, { type: 'dragmove', x: 100, y: 120 }]);
  assert.deepEqual(g.move(1, 100, 125, 140), [{ type: 'dragmove', x: 100, y: 125 }]);
  assert.deepEqual(g.up(1, 100, 126, 150), [{ type: 'dragend', x: 100, y: 126 }]);
});

test('two fingers pinch; a pan under way gives way; left-over fingers do nothing', () => {
  const g = new GestureClassifier();
  g.down(1, 100, 100, 0);
  g.move(1, 120, 100, 10); // panning
  assert.deepEqual(types(g.down(2, 220, 100, 20)), ['cancel', 'pinchstart']);
  const [pinch] = g.move(2, 320, 100, 40);
  assert.equal(pinch.type, 'pinch');
  assert.equal(pinch.factor, 2); // 200 px apart instead of 100
  assert.deepEqual([pinch.fromX, pinch.fromY, pinch.toX, pinch.toY], [170, 100, 220, 100]);
  const [end] = g.up(2, 320, 100, 60);
  assert.equal(end.type, 'pinchend');
  assert.equal(end.factor, 2);
  assert.deepEqual(g.move(1, 10, 10, 70), []);
  assert.deepEqual(g.up(1, 10, 10, 80), []);
  // Idle again: the next finger taps.
  g.down(3, 5, 5, 1000);
  assert.deepEqual(types(g.up(3, 5, 5, 1010)), ['click']);
});

test('a cancelled pointer ends its drag or pan without a click', () => {
  const g = new GestureClassifier();
  g.dragMode = true;
  g.down(1, 0, 0, 0);
  g.move(1, 50, 0, 10);
  assert.deepEqual(types(g.cancel(1)), ['dragend']);
  g.dragMode = false;
  g.down(1, 0, 0, 100);
  assert.deepEqual(g.cancel(1), []);
  assert.deepEqual(g.expire(5000), []);
});
