// Per-window diagnostics log: entries newest first in memory and in localStorage, a 25-per-second
// limit with a suppression notice, folding of repeats, breadcrumbs for the renderer heartbeat, and
// forwarding of warnings, errors and crashes to the application log. One instance per window;
// everything runs on the page's event loop.

export type Level = "error" | "warn" | "info";
export type ForwardLevel = Level | "crash";

export interface DiagnosticsEntry {
  id: string;
  timestamp: string;
  level: Level;
  scope: string;
  message: string;
  details?: string;
}

// Calls a back-end command; null when the page runs outside the desktop shell.
export type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface ConsoleLike {
  error: (...args: unknown[]) => void;
  warn: (...args: unknown[]) => void;
  info: (...args: unknown[]) => void;
}

export interface DiagnosticsOptions {
  invoke: Invoke | null;
  storage?: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
  console?: ConsoleLike;
  now?: () => number;
  randomId?: () => string;
}

export const STORAGE_KEY = "carvix-diagnostics-v1";
export const MAX_ENTRIES = 300;
export const STORAGE_DELAY_MS = 2000;
export const RECORDS_PER_SECOND = 25;
export const REPEAT_FLUSH_MS = 10000;
export const MAX_BREADCRUMBS = 40;
export const BREADCRUMB_CHARS = 140;

const LOG_SOURCE_MAX = 64;

// The application-log source for a scope: characters outside [A-Za-z0-9._-] become "-".
export function logSource(scope: string): string {
  const source = scope.replace(/[^A-Za-z0-9._-]/g, "-").slice(0, LOG_SOURCE_MAX);
  return source === "" ? "renderer" : source;
}

export function formatDetails(details: unknown): string | undefined {
  if (details === undefined || details === null) return undefined;
  if (typeof details === "string") return details;
  if (details instanceof Error) return details.stack ?? details.message;
  try {
    const json = JSON.stringify(details, null, 2);
    return json === undefined ? String(details) : json;
  } catch {
    return String(details);
  }
}

function timeOfDay(ms: number): string {
  const d = new Date(ms);
  const pad = (n: number, width = 2) => String(n).padStart(width, "0");
  return `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}.${pad(d.getUTCMilliseconds(), 3)}`;
}

export class Diagnostics {
  private entries: DiagnosticsEntry[] = [];
  private breadcrumbs: string[] = [];
  private breadcrumbsChanged = false;
  private stopped = false;
  private windowStart = -Infinity;
  private writtenInWindow = 0;
  private suppressed = 0;
  private lastKey: string | null = null;
  private repeatCount = 0;
  private repeatScope = "diagnostics";
  private repeatTimer: ReturnType<typeof setTimeout> | null = null;
  private storeTimer: ReturnType<typeof setTimeout> | null = null;
  private echoing = false;
  private readonly invoke: Invoke | null;
  private readonly storage: DiagnosticsOptions["storage"];
  private readonly console: ConsoleLike;
  private readonly now: () => number;
  private readonly randomId: () => string;

  constructor(options: DiagnosticsOptions) {
    this.invoke = options.invoke;
    this.storage = options.storage ?? null;
    this.console = options.console ?? console;
    this.now = options.now ?? Date.now;
    this.randomId = options.randomId ?? (() => crypto.randomUUID());
    this.entries = this.loadStored();
  }

  record(level: Level, scope: string, message: string, details?: unknown): void {
    this.recordAs(level, level, scope, message, details);
  }

  // Stored as an error, forwarded as a crash.
  crash(scope: string, message: string, details?: unknown): void {
    this.recordAs("error", "crash", scope, message, details);
  }

  addBreadcrumb(event: string): void {
    const crumb = `${timeOfDay(this.now())} ${event}`.slice(0, BREADCRUMB_CHARS);
    this.breadcrumbs.push(crumb);
    if (this.breadcrumbs.length > MAX_BREADCRUMBS) this.breadcrumbs.splice(0, this.breadcrumbs.length - MAX_BREADCRUMBS);
    this.breadcrumbsChanged = true;
  }

  // The breadcrumb list when it changed since the last call, else undefined.
  takeChangedBreadcrumbs(): string[] | undefined {
    if (!this.breadcrumbsChanged) return undefined;
    this.breadcrumbsChanged = false;
    return [...this.breadcrumbs];
  }

  getEntries(): readonly DiagnosticsEntry[] {
    return this.entries;
  }

  getBreadcrumbs(): readonly string[] {
    return this.breadcrumbs;
  }

  // Whether a console line is this logger's own echo (console capture skips those).
  isEchoing(): boolean {
    return this.echoing;
  }

  hasDesktop(): boolean {
    return this.invoke !== null;
  }

  callBackend(command: string, args?: Record<string, unknown>): Promise<unknown> {
    if (!this.invoke) return Promise.reject(new Error("not running in the desktop shell"));
    return this.invoke(command, args);
  }

  // Page unload: pending repeats are written, entries stored, logging stops.
  shutdown(): void {
    this.flushRepeats();
    this.persist();
    this.stopped = true;
  }

  clear(): void {
    this.entries = [];
    this.breadcrumbs = [];
    this.breadcrumbsChanged = false;
    this.windowStart = -Infinity;
    this.writtenInWindow = 0;
    this.suppressed = 0;
    this.lastKey = null;
    this.repeatCount = 0;
    if (this.repeatTimer) clearTimeout(this.repeatTimer);
    if (this.storeTimer) clearTimeout(this.storeTimer);
    this.repeatTimer = null;
    this.storeTimer = null;
    try {
      this.storage?.removeItem(STORAGE_KEY);
    } catch {
      // storage failures leave the entries in memory only
    }
  }

  async exportData(): Promise<{ entries: DiagnosticsEntry[]; logPath: string | null; logTail: string }> {
    let logPath: string | null = null;
    let logTail = "";
    if (this.invoke) {
      try {
        const path = await this.invoke("application_log_path");
        logPath = typeof path === "string" ? path : null;
      } catch {
        logPath = null;
      }
      try {
        const tail = await this.invoke("application_log_tail");
        logTail = typeof tail === "string" ? tail : "";
      } catch {
        logTail = "";
      }
    }
    return { entries: [...this.entries], logPath, logTail };
  }

  private recordAs(level: Level, forward: ForwardLevel, scope: string, message: string, details?: unknown): void {
    if (this.stopped) return;
    const now = this.now();
    if (now - this.windowStart >= 1000) {
      this.windowStart = now;
      this.writtenInWindow = 0;
      if (this.suppressed > 0) {
        const count = this.suppressed;
        this.suppressed = 0;
        this.write("warn", "warn", "diagnostics", `Suppressed ${count} diagnostics in one second (logging loop?)`);
      }
    }
    if (this.writtenInWindow >= RECORDS_PER_SECOND) {
      this.suppressed += 1;
      return;
    }
    const key = `${level} ${scope} ${message}`;
    if (key === this.lastKey) {
      this.repeatCount += 1;
      this.repeatScope = scope || "diagnostics";
      if (!this.repeatTimer) this.repeatTimer = setTimeout(() => this.flushRepeats(), REPEAT_FLUSH_MS);
      return;
    }
    this.flushRepeats();
    this.lastKey = key;
    this.writtenInWindow += 1;
    this.write(level, forward, scope, message, details);
  }

  private flushRepeats(): void {
    if (this.repeatTimer) clearTimeout(this.repeatTimer);
    this.repeatTimer = null;
    if (this.repeatCount === 0) return;
    const n = this.repeatCount;
    this.repeatCount = 0;
    this.write("warn", "warn", this.repeatScope, `previous message repeated ${n} more time${n === 1 ? "" : "s"}`);
  }

  private write(level: Level, forward: ForwardLevel, scope: string, message: string, details?: unknown): void {
    const detailText = formatDetails(details);
    const entry: DiagnosticsEntry = {
      id: this.randomId(),
      timestamp: new Date(this.now()).toISOString(),
      level,
      scope,
      message,
    };
    if (detailText !== undefined) entry.details = detailText;
    this.entries.unshift(entry);
    this.trim();
    this.addBreadcrumb(`${level[0].toUpperCase()} ${scope}: ${message}`);
    this.echo(level, scope, message, detailText);
    this.forward(forward, scope, message, detailText);
    if (forward === "crash") {
      this.persist();
    } else {
      this.schedulePersist();
    }
  }

  private trim(): void {
    if (this.entries.length <= MAX_ENTRIES) return;
    for (let i = this.entries.length - 1; i >= 0 && this.entries.length > MAX_ENTRIES; i -= 1) {
      if (this.entries[i].level !== "error") this.entries.splice(i, 1);
    }
    this.entries.length = Math.min(this.entries.length, MAX_ENTRIES);
  }

  private echo(level: Level, scope: string, message: string, details: string | undefined): void {
    this.echoing = true;
    try {
      const args: unknown[] = [`[carvix ${scope}]`, message];
      if (details !== undefined) args.push(details);
      this.console[level](...args);
    } finally {
      this.echoing = false;
    }
  }

  private forward(level: ForwardLevel, scope: string, message: string, details: string | undefined): void {
    if (level === "info" || !this.invoke) return;
    const text = [message, details].filter((part) => part !== undefined && part !== "").join(" | ");
    let call: Promise<unknown>;
    try {
      call = this.invoke("application_log_write", { level, source: logSource(scope), message: text });
    } catch (error) {
      call = Promise.reject(error);
    }
    call.catch(() => {
      this.echoing = true;
      try {
        this.console.warn("[carvix diagnostics] app log write failed");
      } finally {
        this.echoing = false;
      }
    });
  }

  private schedulePersist(): void {
    if (this.storeTimer) clearTimeout(this.storeTimer);
    this.storeTimer = setTimeout(() => {
      this.storeTimer = null;
      this.persist();
    }, STORAGE_DELAY_MS);
  }

  private persist(): void {
    if (this.storeTimer) clearTimeout(this.storeTimer);
    this.storeTimer = null;
    try {
      this.storage?.setItem(STORAGE_KEY, JSON.stringify(this.entries));
    } catch {
      // storage failures leave the entries in memory only
    }
  }

  private loadStored(): DiagnosticsEntry[] {
    try {
      const text = this.storage?.getItem(STORAGE_KEY);
      if (!text) return [];
      const parsed: unknown = JSON.parse(text);
      return Array.isArray(parsed) ? (parsed as DiagnosticsEntry[]).slice(0, MAX_ENTRIES) : [];
    } catch {
      return [];
    }
  }
}
