// libpty_host.node: a program on a pseudo-terminal whose output reaches the host as two streams,
// `client` for remote participants (secrets as asterisks on yellow when filtering) and `host`
// for the local user (secrets readable on yellow).
//
// Missing or ill-typed arguments throw a TypeError, except a non-string element of `spawn`'s
// args, which throws a plain Error; other failures throw an Error whose message begins with a
// fixed text ("Failed to spawn command", "Unable to write to pty.", ...).
//
// A terminal with an `onData` reader or an `onExit` watcher keeps the host's event loop (and so
// the process) alive until its program exits or `stop` is called. On its own the module writes
// "Error reading from pty: …" to stdout when a read fails, and one line to stderr when a reader
// cannot start or the secret filter fails on a chunk (that reader then ends).

declare const terminalBrand: unique symbol;
declare const workerBrand: unique symbol;

/** A spawned terminal; every other export takes it first. */
export interface PtyTerminal {
  readonly [terminalBrand]: true;
}

/** Holds an `onData` reader or `onExit` watcher; dropping it detaches the thread. */
export interface PtyWorker {
  readonly [workerBrand]: true;
}

/** An option of another type than declared is ignored silently (its default applies), except `env`. */
export interface SpawnOptions {
  /** Entries added to the inherited environment; required. */
  env: Record<string, string>;
  /** The child's TERM (overrides one in `env`); default "xterm-256color". */
  name?: string;
  /** Default 80; clamped to 0..65535. */
  cols?: number;
  /** Default 24; clamped to 0..65535. */
  rows?: number;
  /** Working directory; empty or missing means the user's home directory. */
  cwd?: string;
  /** "utf16" decodes output as UTF-16; anything else means UTF-8 (the default). */
  encoding?: string;
  /** Cover secrets in the `client` stream and highlight them in the `host` stream. */
  filter_secrets?: boolean;
}

/** One output chunk as two texts: what the participants see, what the local user sees. */
export type PtyDataCallback = (client: string, host: string) => void;

/** Called once, with no arguments, after the program has exited. */
export type PtyExitCallback = () => void;

/** Empty without a filter; with one, full redraws of both views at the new size. */
export interface ResizeResult {
  client?: string;
  /** Begins with "\x1b[2J\x1b[3J\x1b[H". */
  host?: string;
}

export interface PtyHost {
  /** Starts `file` with `args` on a new pseudo-terminal. */
  spawn(file: string, args: string[], options: SpawnOptions): PtyTerminal;
  /** Starts a reader; chunks arrive on the JS thread in the order they were read. */
  onData(terminal: PtyTerminal, callback: PtyDataCallback): PtyWorker;
  /** Writes the UTF-8 bytes of `data` to the terminal (keystrokes). */
  write(terminal: PtyTerminal, data: string): void;
  /** Kills the program and ends the reader after its current read. */
  stop(terminal: PtyTerminal): void;
  onExit(terminal: PtyTerminal, callback: PtyExitCallback): PtyWorker;
  resize(terminal: PtyTerminal, cols: number, rows: number): ResizeResult;
  /**
   * The participants' whole screen as one byte stream (a key frame for a new viewer); throws
   * "get_iframe_data - filter not defined" without `filter_secrets`.
   */
  getIFrameData(terminal: PtyTerminal): string;
}
