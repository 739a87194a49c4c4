import { describe, expect, it } from "vitest";
import {
  type EmulatorSink,
  type FrameClock,
  type PaneSessionCallbacks,
  type PtyTransport,
  PaneSession,
  exitText,
} from "./paneSession";

/** Manual time: timers fire on advance(), display frames on frame(). */
class ManualClock implements FrameClock {
  time = 1000;
  private nextHandle = 1;
  private frames = new Map<number, () => void>();
  private timers = new Map<number, { at: number; run: () => void }>();
  now = () => this.time;
  requestFrame = (run: () => void) => {
    const h = this.nextHandle++;
    this.frames.set(h, run);
    return h;
  };
  cancelFrame = (h: number) => void this.frames.delete(h);
  setTimer = (run: () => void, ms: number) => {
    const h = this.nextHandle++;
    this.timers.set(h, { at: this.time + ms, run });
    return h;
  };
  clearTimer = (h: unknown) => void this.timers.delete(h as number);
  frame(): void {
    const due = [...this.frames.values()];
    this.frames.clear();
    due.forEach((run) => run());
  }
  advance(ms: number): void {
    const end = this.time + ms;
    for (;;) {
      const next = [...this.timers.entries()].sort((a, b) => a[1].at - b[1].at)[0];
      if (!next || next[1].at > end) break;
      this.timers.delete(next[0]);
      this.time = next[1].at;
      next[1].run();
    }
    this.time = end;
  }
}

interface Call {
  command: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

class FakeTransport implements PtyTransport {
  calls: Call[] = [];
  channels: ((message: unknown) => void)[] = [];
  /** Commands answered at once with null; the others wait for resolve/reject. */
  autoAnswer = new Set(["write_pty", "resize_pty", "close_pty", "update_session_cwd"]);
  invoke = (command: string, args: Record<string, unknown>) =>
    new Promise<unknown>((resolve, reject) => {
      this.calls.push({ command, args, resolve, reject });
      if (this.autoAnswer.has(command)) resolve(null);
    });
  released: unknown[] = [];
  channel = (onMessage: (message: unknown) => void) => {
    this.channels.push(onMessage);
    return { id: this.channels.length };
  };
  release = (channel: unknown) => void this.released.push(channel);
  named(command: string): Call[] {
    return this.calls.filter((c) => c.command === command);
  }
  send(message: unknown, channel = this.channels.length - 1): void {
    this.channels[channel]!(message);
  }
}

class FakeEmulator implements EmulatorSink {
  writes: Uint8Array[] = [];
  total = 0;
  sizes: [number, number][] = [];
  onWrite: () => void = () => {};
  write(bytes: Uint8Array): void {
    this.writes.push(bytes.slice());
    this.total += bytes.length;
    this.onWrite();
  }
  resize(rows: number, cols: number): void {
    this.sizes.push([rows, cols]);
  }
  all(): number[] {
    return this.writes.flatMap((w) => Array.from(w));
  }
}

const settle = () => new Promise((r) => setTimeout(r, 0));

function bytes(n: number, from = 0): number[] {
  return Array.from({ length: n }, (_, i) => (from + i) % 251);
}

async function started(callbacks: PaneSessionCallbacks = {}, log: [string, string][] = []) {
  const clock = new ManualClock();
  const transport = new FakeTransport();
  const emulator = new FakeEmulator();
  const session = new PaneSession({
    transport,
    emulator,
    clock,
    rows: 24,
    cols: 80,
    cwd: "/home/u",
    commandDurationThreshold: 2,
    callbacks,
    log: (level, message) => log.push([level, message]),
  });
  session.mount();
  return {
    clock,
    transport,
    emulator,
    session,
    log,
    answer: async (id = "s1") => {
      transport.named("create_pty").at(-1)!.resolve(id);
      await settle();
    },
  };
}

describe("session start", () => {
  it("calls create_pty with the pane's size and directory", async () => {
    const { transport } = await started();
    const { channel, ...args } = transport.named("create_pty")[0]!.args;
    expect(args).toEqual({
      rows: 24,
      cols: 80,
      pixelWidth: 0,
      pixelHeight: 0,
      cwd: "/home/u",
      commandDurationThreshold: 2,
    });
    expect(channel).toEqual({ id: 1 });
  });

  it.each([
    [new Error("Failed to open PTY: no pty"), "Failed to open PTY: no pty"],
    [{}, "Failed to start terminal session."],
  ])("shows a failed start (%o)", async (error, text) => {
    const errors: (string | null)[] = [];
    const { transport, session, log } = await started({ error: (t) => errors.push(t) });
    transport.named("create_pty")[0]!.reject(error);
    await settle();
    expect(session.error).toBe(text);
    expect(errors).toEqual([text]);
    expect(log).toEqual([["error", "Failed to create PTY session"]]);
  });

  it("keeps keys typed while starting and writes them in order, one call at a time", async () => {
    const { transport, session, answer } = await started();
    transport.autoAnswer.delete("write_pty");
    session.write(Uint8Array.of(101, 99));
    session.write(Uint8Array.of(104));
    expect(transport.named("write_pty")).toHaveLength(0);
    await answer();
    session.write(Uint8Array.of(111));
    session.reply(Uint8Array.of(27, 91));
    session.write(Uint8Array.of(10));
    const writes = () => transport.named("write_pty").map((c) => c.args.data);
    expect(writes()).toEqual([[101, 99, 104]]);
    transport.named("write_pty")[0]!.resolve(null);
    await settle();
    expect(writes()).toEqual([[101, 99, 104], [111]]);
    transport.named("write_pty")[1]!.reject(new Error("Write error: EIO"));
    await settle();
    transport.named("write_pty")[2]!.resolve(null);
    await settle();
    expect(writes()).toEqual([[101, 99, 104], [111], [27, 91], [10]]);
    expect(transport.named("write_pty")[3]!.args.sessionId).toBe("s1");
    expect(session.error).toBe("Write error: EIO");
  });

  it("closes the session a late answer names after the pane went away, and ignores its messages", async () => {
    const { transport, session, emulator, clock, answer } = await started();
    session.unmount();
    expect(transport.named("close_pty")).toHaveLength(0);
    await answer("late");
    expect(transport.named("close_pty").map((c) => c.args)).toEqual([{ sessionId: "late" }]);
    transport.send({ data: [65] });
    clock.frame();
    clock.advance(100);
    expect(emulator.writes).toHaveLength(0);
    expect(session.sessionId).toBe("");
  });

  it("closes its session and releases its channel on unmount", async () => {
    const { transport, session, answer } = await started();
    await answer();
    session.unmount();
    expect(transport.named("close_pty").map((c) => c.args)).toEqual([{ sessionId: "s1" }]);
    expect(transport.released).toEqual([{ id: 1 }]);
  });
});

describe("output scheduling", () => {
  it("feeds a 100 KiB burst over at least 13 flushes, in order, continuing partial chunks", async () => {
    const { transport, emulator, clock, answer } = await started();
    await answer();
    const input = bytes(100 * 1024);
    for (let at = 0; at < input.length; at += 3000) transport.send({ data: input.slice(at, at + 3000) });
    let flushes = 0;
    while (emulator.total < input.length && flushes < 100) {
      clock.frame();
      flushes++;
    }
    expect(flushes).toBeGreaterThanOrEqual(13);
    expect(emulator.writes.length).toBe(flushes);
    expect(emulator.writes.every((w) => w.length <= 8192)).toBe(true);
    expect(emulator.all()).toEqual(input);
  });

  it("flushes on the first of display frame and fallback timer, once, with the callbacks in order", async () => {
    const events: string[] = [];
    const { transport, emulator, clock, answer } = await started({
      rawOutput: (b) => events.push("raw " + b.length),
      activity: () => events.push("activity"),
      render: () => events.push("render"),
    });
    await answer();
    transport.send({ data: [1, 2] });
    transport.send({ data: [3] });
    clock.advance(15);
    expect(emulator.writes).toHaveLength(0);
    clock.advance(1); // hidden window: no frame came
    expect(emulator.all()).toEqual([1, 2, 3]);
    clock.frame();
    transport.send({ data: [4] });
    clock.frame();
    clock.advance(16);
    expect(emulator.writes.map((w) => Array.from(w))).toEqual([[1, 2, 3], [4]]);
    expect(events).toEqual(["raw 3", "activity", "render", "raw 1", "activity", "render"]);
  });

  it("keeps feeding for a time budget once a flood has queued more than 256 KiB", async () => {
    const { transport, emulator, clock, answer } = await started();
    await answer();
    emulator.onWrite = () => (clock.time += 3);
    for (let i = 0; i < 40; i++) transport.send({ data: bytes(65536, i) });
    clock.frame();
    expect(emulator.total).toBeGreaterThan(8192 * 2);
    expect(emulator.writes.length).toBe(4); // 3 ms each against a 12 ms budget
    let frames = 1;
    while (emulator.total < 40 * 65536 && frames < 1000) {
      clock.frame();
      frames++;
    }
    expect(frames).toBeLessThan(100);
    expect(emulator.total).toBe(40 * 65536);
  });

  it("empties the queue on Ctrl+C and drops large chunks for 400 ms", async () => {
    const { transport, session, emulator, clock, answer } = await started();
    await answer();
    transport.send({ data: bytes(50000) });
    session.interrupt();
    clock.frame();
    clock.advance(20);
    expect(emulator.writes).toHaveLength(0);
    clock.advance(300);
    transport.send({ data: bytes(9000) });
    transport.send({ data: bytes(100) });
    clock.frame();
    expect(emulator.all()).toEqual(bytes(100));
    clock.advance(80);
    transport.send({ data: bytes(9000) });
    clock.frame();
    expect(emulator.all().length).toBe(100 + 8192);
  });

  it("flushes queued data before reporting the exit", async () => {
    const seen: string[] = [];
    const { transport, emulator, answer } = await started({
      exit: (info) => seen.push(emulator.all().length + " " + JSON.stringify(info)),
    });
    await answer();
    transport.send({ data: bytes(20000) });
    transport.send({ exited: true, code: 3, signal: null, success: false });
    expect(seen).toEqual(['20000 {"code":3,"signal":null,"clean":false}']);
  });
});

describe("exit strip text", () => {
  it.each([
    [{ code: 3, signal: null }, "The shell exited with code 3."],
    [{ code: 0, signal: null }, "The shell exited with code 0."],
    [{ code: null, signal: null }, "The shell stopped unexpectedly."],
    [{ code: undefined, signal: undefined }, "The shell stopped unexpectedly."],
    [{ code: null, signal: "SIGKILL" }, "The shell was terminated by SIGKILL."],
  ])("%o", (info, text) => {
    expect(exitText(info)).toBe(text);
  });

  it("restart starts a new session in the same pane after closing the old one", async () => {
    const { transport, session, answer } = await started();
    await answer();
    transport.send({ exited: true, code: 0, signal: null, success: true });
    session.write(Uint8Array.of(97));
    session.restart();
    expect(transport.named("close_pty").map((c) => c.args)).toEqual([{ sessionId: "s1" }]);
    await answer("s2");
    session.write(Uint8Array.of(98));
    expect(transport.named("write_pty").map((c) => c.args)).toEqual([{ sessionId: "s2", data: [98] }]);
    expect(transport.named("create_pty")).toHaveLength(2);
    expect(transport.released).toEqual([{ id: 1 }]);
  });
});

describe("resize", () => {
  it("resizes the emulator at once and sends one resize_pty with the last size", async () => {
    const { transport, session, emulator, clock, answer } = await started();
    await answer();
    session.resize(30, 100);
    clock.advance(100);
    session.resize(31, 101, 808, 620);
    clock.advance(249);
    expect(transport.named("resize_pty")).toHaveLength(0);
    clock.advance(1);
    expect(emulator.sizes).toEqual([
      [30, 100],
      [31, 101],
    ]);
    expect(transport.named("resize_pty").map((c) => c.args)).toEqual([
      { sessionId: "s1", rows: 31, cols: 101, pixelWidth: 808, pixelHeight: 620 },
    ]);
  });

  it("sends nothing for the last sent rows and columns or a pixel change alone", async () => {
    const { transport, session, clock, answer } = await started();
    await answer();
    session.resize(24, 80, 10, 10);
    clock.advance(300);
    session.resize(40, 80);
    clock.advance(100);
    session.resize(24, 80);
    clock.advance(300);
    expect(transport.named("resize_pty")).toHaveLength(0);
  });

  it("sends a size changed while the session was starting once it is known", async () => {
    const { transport, session, clock, answer } = await started();
    session.resize(50, 120);
    clock.advance(300);
    expect(transport.named("resize_pty")).toHaveLength(0);
    await answer();
    expect(transport.named("resize_pty").map((c) => [c.args.rows, c.args.cols])).toEqual([[50, 120]]);
  });

  it.each([
    [new Error("Resize error: EBADF"), "Resize error: EBADF"],
    [null, "Failed to resize terminal session."],
  ])("shows a failed resize (%o)", async (error, text) => {
    const { transport, session, clock, answer, log } = await started();
    transport.autoAnswer.delete("resize_pty");
    await answer();
    session.resize(30, 90);
    clock.advance(250);
    transport.named("resize_pty")[0]!.reject(error);
    await settle();
    expect(session.error).toBe(text);
    expect(log).toEqual([["error", "Failed to resize PTY session"]]);
  });
});

describe("working directory", () => {
  it("tells the pane and the session, also when reported before the session is known", async () => {
    const dirs: string[] = [];
    const { transport, session, answer } = await started({ cwd: (d) => dirs.push(d) });
    session.reportCwd("/tmp");
    await answer();
    session.reportCwd("/srv");
    expect(dirs).toEqual(["/tmp", "/srv"]);
    expect(transport.named("update_session_cwd").map((c) => c.args)).toEqual([
      { sessionId: "s1", cwd: "/tmp" },
      { sessionId: "s1", cwd: "/srv" },
    ]);
  });
});
