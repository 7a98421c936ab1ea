// The canvas as the page's back buffer. The server's images carry each pixel as blue, green,
// red in the image's first, second and third sample and their rows bottom line first; the
// browser decodes them as they are, and the samples are swapped and the rows reversed here.

// The pixels of a decoded image turned upright and into the canvas's order, in place.
export function uprightPixels(data, width, height) {
  const rowBytes = width * 4;
  const row = new Uint8ClampedArray(rowBytes);
  for (let top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
    const a = top * rowBytes;
    const b = bottom * rowBytes;
    row.set(data.subarray(a, a + rowBytes));
    data.copyWithin(a, b, b + rowBytes);
    data.set(row, b);
  }
  for (let i = 0; i < data.length; i += 4) {
    const blue = data[i];
    data[i] = data[i + 2];
    data[i + 2] = blue;
    data[i + 3] = 255;
  }
}

// Decodes one PNG or JPEG image into upright canvas pixels (an ImageData), or null when it
// is no image the browser can read or larger than maxWidth x maxHeight.
export async function decodeImage(bytes, jpeg, maxWidth, maxHeight) {
  let bitmap;
  try {
    const blob = new Blob([bytes], { type: jpeg ? 'image/jpeg' : 'image/png' });
    bitmap = await createImageBitmap(blob, {
      premultiplyAlpha: 'none',
      colorSpaceConversion: 'none',
    });
  } catch {
    return null;
  }
  try {
    const { width, height } = bitmap;
    if (width < 1 || height < 1 || width > maxWidth || height > maxHeight) return null;
    const scratch = new OffscreenCanvas(width, height);
    const context = scratch.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    const image = context.getImageData(0, 0, width, height);
    uprightPixels(image.data, width, height);
    return image;
  } finally {
    bitmap.close();
  }
}

export class Picture {
  constructor(canvas) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: false });
  }

  get width() {
    return this.canvas.width;
  }

  get height() {
    return this.canvas.height;
  }

  // A new size; the old picture is kept where transform (a function of the old picture's
  // context, or null for a plain copy at 0, 0) puts it, the rest black.
  resize(width, height, place = null) {
    const old = this.snapshot();
    if (this.canvas.width !== width) this.canvas.width = width;
    if (this.canvas.height !== height) this.canvas.height = height;
    this.redraw(old, place);
  }

  // The picture moved and stretched by an affine map (a, d scale, e, f offset), the rest black.
  transform(a, d, e, f) {
    this.redraw(this.snapshot(), { a, d, e, f });
  }

  snapshot() {
    if (this.canvas.width === 0 || this.canvas.height === 0) return null;
    const copy = new OffscreenCanvas(this.canvas.width, this.canvas.height);
    copy.getContext('2d').drawImage(this.canvas, 0, 0);
    return copy;
  }

  redraw(old, place) {
    const c = this.context;
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.fillStyle = '#000';
    c.fillRect(0, 0, this.canvas.width, this.canvas.height);
    if (!old) return;
    if (place) c.setTransform(place.a, 0, 0, place.d, place.e, place.f);
    c.imageSmoothingEnabled = true;
    c.drawImage(old, 0, 0);
    c.setTransform(1, 0, 0, 1, 0, 0);
  }

  put(image, x, y) {
    this.context.putImageData(image, x, y);
  }

  clear() {
    this.redraw(null, null);
  }
}
