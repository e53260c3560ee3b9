// A long editing session: thousands of opens, changes and closes of large documents. The
// server keeps only the texts between messages, so its resident memory at the end must be
// what it was after the first few rounds.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startServer, memoryOf } from './client.mjs';

// A document of about `size` bytes whose every 50th tuple has a value too many, so that
// each version has diagnostics to publish.
function documentOf(size, seed) {
  const lines = ['[{name,age@int,tags@[str]}]:'];
  let length = lines[0].length;
  for (let i = 0; length < size; i++) {
    const line = i % 50 === 0 ? `(n${seed}_${i},${i},[a],extra)` : `(n${seed}_${i},${i},[a,b])`;
    lines.push(line);
    length += line.length + 1;
  }
  return lines.join('\n');
}

test('memory is returned over a long session of large documents', async () => {
  const server = await startServer();
  const uris = ['file:///a.kelv', 'file:///b.kelv', 'file:///c.kelv'];
  const sizes = [64 << 10, 256 << 10, 512 << 10, 128 << 10];
  const texts = sizes.flatMap((size, i) => [documentOf(size, i), documentOf(size, i + 10)]);
  let round = 0;

  // One round: every document closed, reopened and changed, with each diagnostics awaited.
  async function runRounds(count) {
    for (let end = round + count; round < end; round++) {
      const waits = [];
      for (const [index, uri] of uris.entries()) {
        const pick = (k) => texts[(round * 3 + index + k) % texts.length];
        server.close(uri);
        waits.push(server.nextDiagnostics(uri));
        server.open(uri, pick(0));
        for (let k = 1; k <= 3; k++) {
          waits.push(server.nextDiagnostics(uri));
          server.change(uri, pick(k));
        }
      }
      await Promise.all(waits);
    }
  }

  await runRounds(10);
  const early = await memoryOf(server.process.pid);
  await runRounds(100);  // 110 rounds, 1,320 notifications with diagnostics
  const late = await memoryOf(server.process.pid);
  console.log(`resident ${early.rss} then ${late.rss} KiB, peak ${early.peak} then ${late.peak} KiB`);

  // Allocator caches may keep a little more than after the first rounds, never more and more.
  assert.ok(late.rss <= early.rss * 1.25 + 4096, `resident ${early.rss} KiB after 10 rounds, ${late.rss} KiB after ${round}`);
  assert.ok(late.peak <= early.peak * 1.25 + 4096, `peak ${early.peak} KiB after 10 rounds, ${late.peak} KiB after ${round}`);
  assert.equal((await server.stop()).code, 0);
  assert.deepEqual(server.protocolErrors, []);
});
