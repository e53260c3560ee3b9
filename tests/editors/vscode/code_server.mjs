// Starting code-server for the VS Code test and the VS Code typing bench: a user-data folder
// of its own with quiet settings, the packaged extension installed, and the server listening
// on a free local port. Node built-ins only, so that the bench can import it from here.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

// Settings that keep the window free of tips, trust questions, updates and the minimap.
export const quietSettings = {
  'security.workspace.trust.enabled': false,
  'workbench.startupEditor': 'none',
  'workbench.tips.enabled': false,
  'workbench.colorTheme': 'Default Dark Modern',
  'telemetry.telemetryLevel': 'off',
  'update.mode': 'none',
  'extensions.autoCheckUpdates': false,
  'extensions.autoUpdate': false,
  'editor.minimap.enabled': false,
  'editor.hover.delay': 100,
  'files.autoSave': 'off',
  'chat.commandCenter.enabled': false,
};

function freePort() {
  return new Promise((resolve, reject) => {
    const listener = net.createServer();
    listener.listen(0, '127.0.0.1', () => {
      const { port } = listener.address();
      listener.close(() => resolve(port));
    });
    listener.on('error', reject);
  });
}

async function waitForHttp(url, ms) {
  const deadline = Date.now() + ms;
  for (;;) {
    try {
      if ((await fetch(url)).ok) return;
    } catch {
      // not listening yet
    }
    if (Date.now() > deadline) throw new Error(`code-server did not answer ${url} within ${ms / 1000} s`);
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

// Starts code-server in `work` (user data, extensions and config below it) on `folder`, with
// `settings` as the user's settings and `vsix` installed, and waits until it answers. Gives
// the process (its own process group, with the extension host and the language server
// below it), its port, the settings file, what it has logged so far, and a stop that kills
// the whole group.
export async function startCodeServer({ codeServer, vsix, work, folder, settings, env = process.env }) {
  const userData = path.join(work, 'user');
  const extensions = path.join(work, 'extensions');
  fs.mkdirSync(path.join(userData, 'User'), { recursive: true });
  const settingsFile = path.join(userData, 'User', 'settings.json');
  fs.writeFileSync(settingsFile, JSON.stringify(settings, null, 2));
  const common = ['--user-data-dir', userData, '--extensions-dir', extensions];
  execFileSync(codeServer, [...common, '--install-extension', vsix], { stdio: 'pipe' });
  const port = await freePort();
  const child = spawn(
    codeServer,
    [...common, '--auth', 'none', '--bind-addr', `127.0.0.1:${port}`, '--disable-telemetry',
      '--disable-update-check', '--disable-workspace-trust', '--config', path.join(work, 'config.yaml'), folder],
    { detached: true, stdio: ['ignore', 'pipe', 'pipe'], env },
  );
  let log = '';
  child.stdout.on('data', (chunk) => { log += chunk; });
  child.stderr.on('data', (chunk) => { log += chunk; });
  const stop = () => { try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone */ } };
  process.on('exit', stop);
  await waitForHttp(`http://127.0.0.1:${port}/healthz`, 60000);
  return { child, port, settingsFile, log: () => log, stop };
}
