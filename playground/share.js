// The text in the address, so that a link shares it: the fragment names the side last edited
// and holds its text, `#kelv=` or `#json=`, then `z` and the text's UTF-8 compressed with
// deflate-raw, or `u` and the UTF-8 as it is (where CompressionStream is missing), in base64url.
// The fragment never reaches a server.

// Longer fragments are not written: some browsers and chat programs cut long links.
export const MAX_FRAGMENT = 100_000;

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8', { fatal: true });

function toBase64url(bytes) {
  let binary = '';
  for (let at = 0; at < bytes.length; at += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  }
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64url(text) {
  if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error('not base64url');
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  const bytes = new Uint8Array(binary.length);
  for (let at = 0; at < binary.length; at++) bytes[at] = binary.charCodeAt(at);
  return bytes;
}

async function through(stream, bytes) {
  const piped = new Blob([bytes]).stream().pipeThrough(stream);
  return new Uint8Array(await new Response(piped).arrayBuffer());
}

// The fragment (without `#`) for `text` on `side` ("kelv" or "json"), or null when it would
// be longer than MAX_FRAGMENT.
export async function encodeFragment(side, text) {
  // No usual text this long compresses into the bound: spare the time of finding out.
  if (text.length > 40 * MAX_FRAGMENT) return null;
  const bytes = encoder.encode(text);
  const fragment = typeof CompressionStream === 'function'
    ? `${side}=z${toBase64url(await through(new CompressionStream('deflate-raw'), bytes))}`
    : `${side}=u${toBase64url(bytes)}`;
  return fragment.length <= MAX_FRAGMENT ? fragment : null;
}

// { side, text } from a fragment (with or without `#`); null for an empty one. Throws on a
// fragment this page did not write (cut short, or edited by hand).
export async function decodeFragment(fragment) {
  fragment = fragment.replace(/^#/, '');
  if (fragment === '') return null;
  const match = /^(kelv|json)=([zu])(.*)$/s.exec(fragment);
  if (!match) throw new Error('it is not in a form this page writes');
  const [, side, form, data] = match;
  if (form === 'z' && typeof DecompressionStream !== 'function') throw new Error('this browser cannot decompress it');
  try {
    let bytes = fromBase64url(data);
    if (form === 'z') bytes = await through(new DecompressionStream('deflate-raw'), bytes);
    return { side, text: decoder.decode(bytes) };
  } catch {
    throw new Error('it is cut short or damaged');
  }
}
