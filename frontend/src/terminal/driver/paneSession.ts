// One terminal pane's back-end session: creates it, feeds its output to the pane's emulator a
// bounded amount per display frame, writes keystrokes and emulator replies back in order, passes
// size changes after a debounce, drops backlog after Ctrl+C and closes the session on unmount.
// Runs on the page's event loop only; every command failure is caught and never ends the pane.

export type Invoke = (command: string, args: Record<string, unknown>) => Promise<unknown>;

/** What the driver needs of the IPC layer. */
export interface PtyTransport {
  invoke: Invoke;
  /** A new channel object to pass to create_pty; `onMessage` receives each message in order. */
  channel(onMessage: (message: unknown) => void): unknown;
  /** Stops delivery to a channel the driver no longer reads. */
  release?(channel: unknown): void;
}

/** Timers and display frames; injected so tests control time. */
export interface FrameClock {
  /** Monotonic milliseconds. */
  now(): number;
  requestFrame(run: () => void): number;
  cancelFrame(handle: number): void;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

/** The emulator as the driver feeds it. */
export interface EmulatorSink {
  write(bytes: Uint8Array): void;
  resize(rows: number, cols: number): void;
}

export type LogLevel = "error" | "warn" | "info";
export type DriverLog = (level: LogLevel, message: string, details?: unknown) => void;

export interface ExitInfo {
  code: number | null;
  signal: string | null;
  /** False only when the back-end said the shell did not succeed. */
  clean: boolean;
}

export interface PaneSessionCallbacks {
  render?(): void;
  exit?(info: ExitInfo): void;
  rawOutput?(bytes: Uint8Array): void;
  activity?(): void;
  /** The working directory the shell reported. */
  cwd?(path: string): void;
  /** The pane's error text changed (null: cleared). */
  error?(text: string | null): void;
}

export interface PaneSessionOptions {
  transport: PtyTransport;
  emulator: EmulatorSink;
  rows: number;
  cols: number;
  cwd: string | null;
  commandDurationThreshold: number;
  clock?: FrameClock;
  log?: DriverLog;
  callbacks?: PaneSessionCallbacks;
}

export const FRAME_BUDGET = 8192;
export const LARGE_CHUNK = 8192;
export const BACKLOG_SUPPRESSION_MS = 400;
export const FALLBACK_TIMER_MS = 16;
export const RESIZE_DEBOUNCE_MS = 250;
/** Above this much queued output a flush keeps going until FLOOD_TIME_BUDGET_MS is spent. */
export const FLOOD_THRESHOLD = 256 * 1024;
export const FLOOD_TIME_BUDGET_MS = 12;
/** Input kept while the session is starting; more than this is dropped. */
export const MAX_PENDING_INPUT = 1024 * 1024;

export function browserClock(): FrameClock {
  return {
    now: () => performance.now(),
    requestFrame: (run) => requestAnimationFrame(() => run()),
    cancelFrame: (h) => cancelAnimationFrame(h),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  };
}

/** The status strip's first line for an ended shell. */
export function exitText(info: { code: number | null | undefined; signal: string | null | undefined }): string {
  if (info.signal) return "The shell was terminated by " + info.signal + ".";
  if (info.code === null || info.code === undefined) return "The shell stopped unexpectedly.";
  return "The shell exited with code " + info.code + ".";
}

export const EXIT_KEPT_TEXT = "The output above is kept until you close this pane.";

function messageOf(error: unknown): string | null {
  if (typeof error === "string") return error || null;
  if (error instanceof Error) return error.message || null;
  return null;
}

function toBytes(data: unknown): Uint8Array | null {
  if (data instanceof Uint8Array) return data;
  if (Array.isArray(data)) return Uint8Array.from(data as number[]);
  return null;
}

function join(pieces: Uint8Array[], total: number): Uint8Array {
  if (pieces.length === 1) return pieces[0]!;
  const out = new Uint8Array(total);
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

type WriteKind = "input" | "reply";

export class PaneSession {
  private readonly transport: PtyTransport;
  private readonly emulator: EmulatorSink;
  private readonly clock: FrameClock;
  private readonly log: DriverLog;
  private readonly cwd: string | null;
  private readonly threshold: number;
  private callbacks: PaneSessionCallbacks;

  private id = "";
  private live = false;
  private ended = false;
  /** Bumped for every session started, so answers and messages of an older one are recognised. */
  private generation = 0;
  private channel: unknown = null;

  private queue: Uint8Array[] = [];
  private headOffset = 0;
  private queued = 0;
  private arrived = false;
  private frame: number | null = null;
  private timer: unknown = null;
  private suppressUntil = 0;

  private rows: number;
  private cols: number;
  private pendingSize: { rows: number; cols: number; pixelWidth: number; pixelHeight: number } | null = null;
  private resizeTimer: unknown = null;
  private lastSent: { rows: number; cols: number } | null = null;

  private writes: { kind: WriteKind; bytes: Uint8Array }[] = [];
  private pendingBytes = 0;
  private writing = false;
  private pendingCwd: string | null = null;

  private errorText: string | null = null;

  constructor(options: PaneSessionOptions) {
    this.transport = options.transport;
    this.emulator = options.emulator;
    this.clock = options.clock ?? browserClock();
    this.log = options.log ?? (() => {});
    this.cwd = options.cwd;
    this.threshold = options.commandDurationThreshold;
    this.callbacks = options.callbacks ?? {};
    this.rows = options.rows;
    this.cols = options.cols;
  }

  get sessionId(): string {
    return this.id;
  }

  get error(): string | null {
    return this.errorText;
  }

  get hasEnded(): boolean {
    return this.ended;
  }

  setCallbacks(callbacks: PaneSessionCallbacks): void {
    this.callbacks = callbacks;
  }

  clearError(): void {
    this.setError(null);
  }

  mount(): void {
    if (this.live) return;
    this.live = true;
    this.start();
  }

  unmount(): void {
    if (!this.live) return;
    this.live = false;
    this.generation++;
    this.cancelFlush();
    this.clearQueue();
    if (this.resizeTimer !== null) this.clock.clearTimer(this.resizeTimer);
    this.resizeTimer = null;
    this.pendingSize = null;
    this.writes = [];
    this.pendingBytes = 0;
    if (this.id) this.close(this.id);
    this.id = "";
    this.releaseChannel();
  }

  private releaseChannel(): void {
    if (this.channel !== null) this.transport.release?.(this.channel);
    this.channel = null;
  }

  /** A new session in the same pane; the emulator keeps its contents. */
  restart(): void {
    if (!this.live) return;
    this.generation++;
    if (this.id) this.close(this.id);
    this.id = "";
    this.ended = false;
    this.cancelFlush();
    this.clearQueue();
    this.suppressUntil = 0;
    this.lastSent = null;
    this.writes = [];
    this.pendingBytes = 0;
    this.start();
  }

  private start(): void {
    const generation = ++this.generation;
    this.releaseChannel();
    const channel = this.transport.channel((message) => {
      if (this.live && generation === this.generation) this.onMessage(message);
    });
    this.channel = channel;
    const size = { rows: this.rows, cols: this.cols };
    this.transport
      .invoke("create_pty", {
        rows: size.rows,
        cols: size.cols,
        pixelWidth: 0,
        pixelHeight: 0,
        cwd: this.cwd,
        commandDurationThreshold: this.threshold,
        channel,
      })
      .then(
        (answer) => {
          const id = typeof answer === "string" ? answer : "";
          if (!this.live || generation !== this.generation) {
            // The pane went away (or restarted) while the session was starting: end that session.
            if (id) this.close(id);
            return;
          }
          this.id = id;
          this.lastSent = size;
          this.setError(null);
          this.afterSessionKnown();
        },
        (error: unknown) => {
          if (!this.live || generation !== this.generation) return;
          this.setError(messageOf(error) ?? "Failed to start terminal session.");
          this.log("error", "Failed to create PTY session", { error: messageOf(error) });
        },
      );
  }

  private afterSessionKnown(): void {
    this.pumpWrites();
    if (this.pendingCwd !== null) {
      const cwd = this.pendingCwd;
      this.pendingCwd = null;
      this.sendCwd(cwd);
    }
    // A resize made while the session was starting was not sent yet.
    if (this.pendingSize && this.resizeTimer === null) this.sendResize();
  }

  private onMessage(message: unknown): void {
    if (typeof message !== "object" || message === null) return;
    const m = message as Record<string, unknown>;
    if ("exited" in m) {
      this.drainAll();
      this.ended = true;
      this.callbacks.exit?.({
        code: typeof m.code === "number" ? m.code : null,
        signal: typeof m.signal === "string" ? m.signal : null,
        clean: m.success !== false,
      });
      return;
    }
    const bytes = toBytes(m.data);
    if (!bytes || bytes.length === 0) return;
    if (bytes.length >= LARGE_CHUNK && this.clock.now() < this.suppressUntil) return;
    this.queue.push(bytes);
    this.queued += bytes.length;
    this.arrived = true;
    this.schedule();
  }

  private schedule(): void {
    if (this.frame !== null || this.timer !== null) return;
    this.frame = this.clock.requestFrame(() => this.flush());
    this.timer = this.clock.setTimer(() => this.flush(), FALLBACK_TIMER_MS);
  }

  private cancelFlush(): void {
    if (this.frame !== null) this.clock.cancelFrame(this.frame);
    if (this.timer !== null) this.clock.clearTimer(this.timer);
    this.frame = null;
    this.timer = null;
  }

  private clearQueue(): void {
    this.queue = [];
    this.headOffset = 0;
    this.queued = 0;
    this.arrived = false;
  }

  /** Takes up to `limit` bytes from the head of the queue. */
  private take(limit: number): Uint8Array {
    const pieces: Uint8Array[] = [];
    let taken = 0;
    while (taken < limit && this.queue.length > 0) {
      const head = this.queue[0]!;
      const want = Math.min(limit - taken, head.length - this.headOffset);
      const whole = this.headOffset === 0 && want === head.length;
      pieces.push(whole ? head : head.subarray(this.headOffset, this.headOffset + want));
      taken += want;
      this.headOffset += want;
      if (this.headOffset === head.length) {
        this.queue.shift();
        this.headOffset = 0;
      }
    }
    this.queued -= taken;
    return join(pieces, taken);
  }

  private feed(bytes: Uint8Array): void {
    this.callbacks.rawOutput?.(bytes);
    if (this.arrived) {
      this.arrived = false;
      this.callbacks.activity?.();
    }
    this.emulator.write(bytes);
  }

  private flush(): void {
    this.cancelFlush();
    if (!this.live || this.queued === 0) return;
    if (this.queued > FLOOD_THRESHOLD) {
      // A flood: keep feeding for a few milliseconds so the queue does not grow behind the screen.
      const start = this.clock.now();
      do this.feed(this.take(FRAME_BUDGET * 4));
      while (this.queued > 0 && this.clock.now() - start < FLOOD_TIME_BUDGET_MS);
    } else {
      this.feed(this.take(FRAME_BUDGET));
    }
    this.callbacks.render?.();
    if (this.queued > 0) this.schedule();
  }

  private drainAll(): void {
    this.cancelFlush();
    if (this.queued === 0) return;
    this.feed(this.take(this.queued));
    this.callbacks.render?.();
  }

  /** Throws away queued output and drops large chunks for a short while (after Ctrl+C). */
  interrupt(): void {
    if (!this.live) return;
    this.clearQueue();
    this.suppressUntil = this.clock.now() + BACKLOG_SUPPRESSION_MS;
    this.cancelFlush();
  }

  /** The user's input; kept while the session is starting, dropped once the shell has ended. */
  write(bytes: Uint8Array): void {
    this.enqueueWrite("input", bytes);
  }

  /** Answers of the emulator to device queries. */
  reply(bytes: Uint8Array): void {
    this.enqueueWrite("reply", bytes);
  }

  private enqueueWrite(kind: WriteKind, bytes: Uint8Array): void {
    if (!this.live || this.ended || bytes.length === 0) return;
    if (this.pendingBytes + bytes.length > MAX_PENDING_INPUT) return;
    this.writes.push({ kind, bytes });
    this.pendingBytes += bytes.length;
    this.pumpWrites();
  }

  /**
   * Sends queued writes one call at a time, joining consecutive writes of one kind, so bytes
   * reach the shell in the order they were typed even though commands run concurrently.
   */
  private pumpWrites(): void {
    if (this.writing || !this.id || this.writes.length === 0) return;
    const kind = this.writes[0]!.kind;
    const batch: Uint8Array[] = [];
    let total = 0;
    while (this.writes.length > 0 && this.writes[0]!.kind === kind) {
      const w = this.writes.shift()!;
      batch.push(w.bytes);
      total += w.bytes.length;
    }
    this.pendingBytes -= total;
    const data = Array.from(join(batch, total));
    const generation = this.generation;
    this.writing = true;
    this.transport.invoke("write_pty", { sessionId: this.id, data }).then(
      () => this.writeDone(generation),
      (error: unknown) => {
        if (this.live && generation === this.generation) {
          if (kind === "reply") {
            const text = messageOf(error);
            if (text !== null) this.setError(text);
            this.log("error", "Failed to write PTY response", { error: messageOf(error) });
          } else {
            this.setError(messageOf(error) ?? "Failed to write to terminal session.");
            this.log("error", "Failed to write PTY input", { error: messageOf(error) });
          }
        }
        this.writeDone(generation);
      },
    );
  }

  private writeDone(generation: number): void {
    this.writing = false;
    if (this.live && generation === this.generation) this.pumpWrites();
  }

  /** The working directory the emulator read from the shell's directory sequence. */
  reportCwd(path: string): void {
    if (!this.live) return;
    this.callbacks.cwd?.(path);
    if (this.id) this.sendCwd(path);
    else this.pendingCwd = path;
  }

  private sendCwd(cwd: string): void {
    this.transport.invoke("update_session_cwd", { sessionId: this.id, cwd }).catch((error: unknown) => {
      this.log("warn", "Failed to update PTY cwd", { error: messageOf(error) });
    });
  }

  resize(rows: number, cols: number, pixelWidth = 0, pixelHeight = 0): void {
    if (!this.live) return;
    this.rows = rows;
    this.cols = cols;
    this.emulator.resize(rows, cols);
    this.pendingSize = { rows, cols, pixelWidth, pixelHeight };
    if (this.resizeTimer !== null) this.clock.clearTimer(this.resizeTimer);
    this.resizeTimer = this.clock.setTimer(() => {
      this.resizeTimer = null;
      this.sendResize();
    }, RESIZE_DEBOUNCE_MS);
  }

  private sendResize(): void {
    const size = this.pendingSize;
    // Without a session the size is kept and sent once the session is known.
    if (!size || !this.id) return;
    this.pendingSize = null;
    if (this.lastSent && this.lastSent.rows === size.rows && this.lastSent.cols === size.cols) return;
    this.lastSent = { rows: size.rows, cols: size.cols };
    const generation = this.generation;
    this.transport.invoke("resize_pty", { sessionId: this.id, ...size }).catch((error: unknown) => {
      if (!this.live || generation !== this.generation) return;
      this.setError(messageOf(error) ?? "Failed to resize terminal session.");
      this.log("error", "Failed to resize PTY session", { error: messageOf(error) });
    });
  }

  private close(id: string): void {
    this.transport.invoke("close_pty", { sessionId: id }).catch((error: unknown) => {
      this.log("warn", "Failed to close PTY session", { error: messageOf(error) });
    });
  }

  private setError(text: string | null): void {
    if (text === this.errorText) return;
    this.errorText = text;
    this.callbacks.error?.(text);
  }
}
