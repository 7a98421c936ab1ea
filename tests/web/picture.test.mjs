import { test } from 'node:test';
import assert from 'node:assert/strict';
import { uprightPixels } from '../../web/picture.js';

test('decoded pixels are turned upright and from blue-green-red into red-green-blue', () => {
  // 2 x 3 image: rows bottom first, samples blue, green, red, alpha.
  const rows = [[[1, 2, 3], [4, 5, 6]], [[7, 8, 9], [10, 11, 12]], [[13, 14, 15], [16, 17, 18]]];
  const data = new Uint8ClampedArray(rows.flat().flatMap((p) => [...p, 0]));
  uprightPixels(data, 2, 3);
  const expected = rows.reverse().flat().flatMap(([b, g, r]) => [r, g, b, 255]);
  assert.deepEqual([...data], expected);
});
