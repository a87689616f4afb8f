#!/usr/bin/env node
// Reads the AddressSanitizer / UndefinedBehaviorSanitizer report files that a sanitized Node run
// left in a folder (ASAN_OPTIONS=log_path=...) and decides which of them fail the run.
//
// Every memory error and every undefined-behaviour report fails it, whichever process wrote it.
// Leak reports fail it only when the leaked block was allocated by our own code: the first stack
// frame outside the sanitizer runtime and the C and C++ runtimes lies in this repository or its
// build. Node, V8 and the programs a test starts (shells, cat, tmux) leak at exit by design, and
// their leaks are not ours to fix.
//
// Usage: node scripts/sanitizer-reports.mjs REPORT_DIR REPO_DIR
// Prints each failing report and exits 1 if there is one; prints a one-line summary otherwise.
import fs from 'node:fs';
import path from 'node:path';

// Frames that only carry the allocation: sanitizer and language runtimes, and library templates
// inlined into the caller (their frame names a system header, not the module).
const runtimeFrame =
  /(\/usr\/include\/|lib(asan|ubsan|lsan)\.so|libc\.so|libstdc\+\+\.so|libgcc_s\.so|ld-linux|in (__interceptor_|operator new|malloc|calloc|realloc|strdup|posix_memalign|aligned_alloc))/;

export function classify(text, repoDir) {
  const failures = [];
  let leaksIgnored = 0;
  // Debug info names our sources by absolute path, or relative to the build folder when a
  // compiler launcher such as ccache rewrote the paths.
  const ourRelativeSource = /\s(\.\.\/)+(trellune-native-lib|trellune-native|pty-host|platform|tools)\//;
  const isOurs = (frame) =>
    (frame.includes(repoDir) || ourRelativeSource.test(frame)) &&
    !frame.includes(path.join(repoDir, 'node_modules'));

  // Memory errors and UB reports: anything that is not a leak report.
  for (const match of text.matchAll(/^.*(ERROR: AddressSanitizer|runtime error:).*$/gm)) {
    failures.push(match[0].trim());
  }
  // Leak reports: one block per "Direct/Indirect leak of ..." heading with its frames.
  const blocks = text
    .split(/^(?=(?:Direct|Indirect) leak of )/m)
    .filter((block) => /^(Direct|Indirect) leak of /.test(block));
  for (const block of blocks) {
    const frames = block.split('\n').filter((line) => /^\s+#\d+ /.test(line));
    const first = frames.find((frame) => !runtimeFrame.test(frame));
    if (first && isOurs(first)) failures.push(block.split('\n').slice(0, 12).join('\n'));
    else leaksIgnored += 1;
  }
  return { failures, leaksIgnored };
}

function main() {
  const [reportDir, repoArg] = process.argv.slice(2);
  if (!reportDir || !repoArg) {
    console.error('usage: sanitizer-reports.mjs REPORT_DIR REPO_DIR');
    process.exit(2);
  }
  const repoDir = path.resolve(repoArg);
  let files = [];
  try {
    files = fs.readdirSync(reportDir).map((name) => path.join(reportDir, name));
  } catch {
    // No folder: no process wrote a report.
  }
  let failed = 0;
  let ignored = 0;
  for (const file of files) {
    const { failures, leaksIgnored } = classify(fs.readFileSync(file, 'utf8'), repoDir);
    ignored += leaksIgnored;
    for (const failure of failures) {
      failed += 1;
      console.error(`sanitizer report in ${path.basename(file)}:\n${failure}\n`);
    }
  }
  console.log(
    `sanitizer reports: ${files.length} files, ${failed} from our code, ` +
      `${ignored} leaks outside our code ignored`,
  );
  process.exit(failed ? 1 : 0);
}

if (import.meta.url === `file://${process.argv[1]}`) main();
