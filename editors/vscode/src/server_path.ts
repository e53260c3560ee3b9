// Finds the lsp-kelv executable: the `kelv.server.path` setting, else the copy bundled in the
// extension, else the first one on PATH.
import * as fs from 'fs';
import * as path from 'path';

const executableName = process.platform === 'win32' ? 'lsp-kelv.exe' : 'lsp-kelv';

function isExecutableFile(file: string): boolean {
  try {
    if (!fs.statSync(file).isFile()) return false;
    if (process.platform !== 'win32') fs.accessSync(file, fs.constants.X_OK);
    return true;
  } catch {
    return false;
  }
}

function findOnPath(): string | undefined {
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    if (dir === '') continue;
    const candidate = path.join(dir, executableName);
    if (isExecutableFile(candidate)) return candidate;
  }
  return undefined;
}

export type ServerLocation =
  | { found: true; command: string }
  | { found: false; reason: string };

// `configured` is the setting's value; a leading `~/` means the home directory, as users write it.
export function locateServer(configured: string, extensionDir: string): ServerLocation {
  const setting = configured.trim();
  if (setting !== '') {
    const home = process.env.HOME ?? process.env.USERPROFILE ?? '';
    const file = setting.startsWith('~/') && home !== '' ? path.join(home, setting.slice(2)) : setting;
    if (isExecutableFile(file)) return { found: true, command: file };
    return {
      found: false,
      reason: `the file "${setting}" named by the setting kelv.server.path is not an executable program`,
    };
  }
  const bundled = path.join(extensionDir, 'bin', executableName);
  if (isExecutableFile(bundled)) return { found: true, command: bundled };
  const onPath = findOnPath();
  if (onPath !== undefined) return { found: true, command: onPath };
  return {
    found: false,
    reason: `no ${executableName} is bundled with this extension for ${process.platform}-${process.arch} or found on PATH`,
  };
}
