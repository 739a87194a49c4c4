// How long a terminal pane takes to show a flood of output: the pane session driver feeding the
// emulator core from 64 KiB channel messages, display frames every 16.7 ms (a frame that takes
// longer delays the next), for the output of `seq 1 1000000` and of `yes`-like text.
// Prints the time until the last byte reached the screen, the frames used and the MB/s.
// Run: cd bench/frontend && npm ci && npx tsx pane_flood.ts

import { Terminal } from "../../frontend/src/terminal/core/terminal";
import { type FrameClock, PaneSession } from "../../frontend/src/terminal/driver/paneSession";

const FRAME_MS = 1000 / 60;
const MESSAGE = 65536;

function seqOutput(): Uint8Array {
  const parts: string[] = [];
  for (let i = 1; i <= 1000000; i++) parts.push(String(i));
  return new TextEncoder().encode(parts.join("\r\n") + "\r\n");
}

function yesOutput(bytes: number): Uint8Array {
  return new TextEncoder().encode("y\r\n".repeat(Math.ceil(bytes / 3)));
}

/** Virtual time that runs at the real speed of the work done inside each frame. */
class BenchClock implements FrameClock {
  virtual = 0;
  private started = performance.now();
  private frames: (() => void)[] = [];
  now = () => this.virtual + (performance.now() - this.started);
  requestFrame = (run: () => void) => this.frames.push(run);
  cancelFrame = () => {};
  setTimer = () => 0;
  clearTimer = () => {};
  /** Runs one display frame; returns false when nothing asked for one. */
  frame(): boolean {
    const due = this.frames;
    if (due.length === 0) return false;
    this.frames = [];
    const t0 = performance.now();
    for (const run of due) run();
    const spent = performance.now() - t0;
    this.virtual += Math.max(FRAME_MS, spent);
    this.started = performance.now();
    return true;
  }
}

function measure(name: string, output: Uint8Array): void {
  const clock = new BenchClock();
  const term = new Terminal({ rows: 36, cols: 120 });
  let onMessage: (m: unknown) => void = () => {};
  const session = new PaneSession({
    transport: {
      invoke: async () => "bench",
      channel: (fn) => {
        onMessage = fn;
        return {};
      },
    },
    emulator: term,
    clock,
    rows: 36,
    cols: 120,
    cwd: null,
    commandDurationThreshold: 2,
  });
  session.mount();
  // The whole output arrives at once, as the back-end sends it when the shell outruns the page.
  for (let at = 0; at < output.length; at += MESSAGE) onMessage({ data: output.subarray(at, at + MESSAGE) });
  let frames = 0;
  while (clock.frame()) frames++;
  const seconds = clock.virtual / 1000;
  const last = term.visibleText().filter((l) => l !== "").at(-1);
  console.log(
    `${name}: ${(output.length / 1e6).toFixed(1)} MB shown in ${seconds.toFixed(2)} s over ${frames} frames ` +
      `(${(output.length / 1e6 / seconds).toFixed(1)} MB/s), last line ${JSON.stringify(last)}`,
  );
  session.unmount();
}

measure("seq 1 1000000", seqOutput());
measure("yes", yesOutput(16 * 1024 * 1024));
