// Loads the page's modules one after the other: the server takes few connections from one
// address that have not logged in, so the page never asks for more than one file at a time.
const MODULES = ['md5.js', 'protocol.js', 'keys.js', 'geometry.js', 'gestures.js', 'picture.js',
  'session.js', 'app.js'];

async function load() {
  try {
    for (const name of MODULES) await import(`./${name}`);
  } catch {
    document.getElementById('status').textContent =
      'The page did not load completely. Reload it to try again.';
  }
}

load();
