import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Diagnostics, STORAGE_KEY, logSource } from "./diagnostics";
import { Heartbeat, type PageProbe } from "./heartbeat";
import { installConsoleCapture } from "./capture";

function quietConsole() {
  return { error: vi.fn(), warn: vi.fn(), info: vi.fn() };
}

function memoryStorage() {
  const items = new Map<string, string>();
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    removeItem: (key: string) => void items.delete(key),
  };
}

function setup() {
  const invoke = vi.fn(async (_command: string, _args?: Record<string, unknown>): Promise<unknown> => null);
  const storage = memoryStorage();
  let id = 0;
  const log = new Diagnostics({ invoke, storage, console: quietConsole(), randomId: () => `id-${++id}` });
  const writes = () =>
    invoke.mock.calls.filter(([command]) => command === "application_log_write").map(([, args]) => args);
  return { log, invoke, storage, writes };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-01-02T03:04:05.000Z"));
});
afterEach(() => vi.useRealTimers());

describe("Diagnostics limits", () => {
  it("keeps 25 records a second and announces the rest in the next second", () => {
    const { log } = setup();
    for (let i = 0; i < 30; i++) log.record("warn", "loop", `m${i}`);
    expect(log.getEntries()).toHaveLength(25);
    vi.advanceTimersByTime(1000);
    log.record("warn", "loop", "next");
    expect(log.getEntries().slice(0, 2).map((e) => e.message)).toEqual([
      "next",
      "Suppressed 5 diagnostics in one second (logging loop?)",
    ]);
    expect(log.getEntries()[1].scope).toBe("diagnostics");
  });

  it("folds repeats and writes the count after 10 s or before a different record", () => {
    const { log } = setup();
    for (let i = 0; i < 10; i++) log.record("error", "tab", "same");
    expect(log.getEntries()).toHaveLength(1);
    vi.advanceTimersByTime(10000);
    expect(log.getEntries()[0]).toMatchObject({ level: "warn", scope: "tab", message: "previous message repeated 9 more times" });

    log.record("info", "x", "again");
    log.record("info", "x", "again");
    log.record("info", "y", "other");
    expect(log.getEntries().slice(0, 2).map((e) => e.message)).toEqual(["other", "previous message repeated 1 more time"]);
  });
});

describe("Diagnostics forwarding", () => {
  it("forwards warnings, errors and crashes with a cleaned source, never info", () => {
    const { log, writes } = setup();
    log.record("info", "quiet", "kept here");
    log.record("warn", "tab strip/a b", "slow", "details");
    log.crash("window.error", "boom", new Error("inner"));
    log.record("error", "", "empty scope");
    expect(writes()).toEqual([
      { level: "warn", source: "tab-strip-a-b", message: "slow | details" },
      { level: "crash", source: "window.error", message: expect.stringMatching(/^boom \| Error: inner/) },
      { level: "error", source: "renderer", message: "empty scope" },
    ]);
    expect(log.getEntries().map((e) => e.level)).toEqual(["error", "error", "warn", "info"]);
    expect(logSource("x".repeat(70))).toHaveLength(64);
  });

  it("stores crashes at once and other entries after 2 s", () => {
    const { log, storage } = setup();
    log.record("warn", "a", "later");
    expect(storage.items.has(STORAGE_KEY)).toBe(false);
    vi.advanceTimersByTime(2000);
    expect(JSON.parse(storage.items.get(STORAGE_KEY)!)).toHaveLength(1);
    log.crash("b", "now");
    expect(JSON.parse(storage.items.get(STORAGE_KEY)!)).toHaveLength(2);
    log.clear();
    expect(storage.items.has(STORAGE_KEY)).toBe(false);
    expect(log.getEntries()).toHaveLength(0);
  });

  it("keeps error entries when trimming to 300", () => {
    const { log } = setup();
    log.record("error", "e", "first error");
    for (let i = 0; i < 320; i++) {
      vi.advanceTimersByTime(1000);
      log.record("info", "i", `info ${i}`);
    }
    expect(log.getEntries()).toHaveLength(300);
    expect(log.getEntries().at(-1)!.message).toBe("first error");
  });

  it("ignores console output that is its own echo", () => {
    const { invoke } = setup();
    const target = { ...quietConsole(), log: vi.fn() } as unknown as Console;
    const log = new Diagnostics({ invoke, console: target });
    const uninstall = installConsoleCapture(log, target);
    target.warn("from page", { a: 1 });
    expect(log.getEntries()).toHaveLength(1);
    expect(log.getEntries()[0]).toMatchObject({ scope: "console", message: "from page" });
    uninstall();
  });
});

describe("Heartbeat", () => {
  function probe(overrides: Partial<PageProbe> = {}): PageProbe {
    return {
      hidden: () => false,
      root: () => ({ children: 1, width: 960, height: 640 }),
      url: () => "carvix://localhost/",
      ...overrides,
    };
  }

  it("sends breadcrumbs only when they changed", () => {
    const { log, invoke } = setup();
    const beat = new Heartbeat(log, probe());
    log.addBreadcrumb("tab: opened");
    beat.tick();
    beat.tick();
    const beats = invoke.mock.calls.filter(([c]) => c === "application_heartbeat").map(([, a]) => a);
    expect(beats).toEqual([{ hidden: false, breadcrumbs: ["03:04:05.000 tab: opened"] }, { hidden: false }]);
  });

  it("reports a stall and a blank window once, then the repaint", () => {
    const { log } = setup();
    let root = { children: 0, width: 0, height: 0 };
    const beat = new Heartbeat(log, probe({ root: () => root }));
    vi.advanceTimersByTime(3500);
    beat.tick();
    expect(log.getEntries()[0]).toMatchObject({ scope: "renderer.stall", message: "Main thread blocked for 2500ms" });
    beat.tick();
    beat.tick();
    const blanks = log.getEntries().filter((e) => e.scope === "renderer.blank");
    expect(blanks).toHaveLength(1);
    expect(blanks[0]).toMatchObject({
      message: "App root has no children — window is blank",
      details: "children=0 size=0x0 url=carvix://localhost/",
    });
    root = { children: 1, width: 10, height: 10 };
    beat.tick();
    expect(log.getEntries()[0]).toMatchObject({ level: "warn", scope: "renderer.blank", message: "Window painted again" });
  });
});
