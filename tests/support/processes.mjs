// Process checks for tests that must show a child process has gone.
import fs from 'node:fs';

// Running, and not merely a zombie left for whoever reaps it.
export function alive(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

// Waits up to about `limitMs` for `pid` to end; true once it has.
export async function waitUntilGone(pid, limitMs = 5000) {
  for (let waited = 0; waited < limitMs && alive(pid); waited += 10) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  return !alive(pid);
}

// Gone from the process table altogether: reaped by its parent, not left as a zombie.
export async function waitUntilReaped(pid, limitMs = 5000) {
  const reaped = () => !fs.existsSync(`/proc/${pid}`);
  for (let waited = 0; waited < limitMs && !reaped(); waited += 10) {
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  return reaped();
}

// Every process still running whose environment carries `marker` (children inherit it, and
// keep it when they are orphaned).
export function processesWith(marker) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!fs.readFileSync(`/proc/${pid}/environ`, 'latin1').includes(marker)) continue;
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (!/^\d+ \(.*\) Z/.test(stat)) found.push(stat.slice(0, stat.indexOf(')') + 1));
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}
