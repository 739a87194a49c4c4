// Throughput of the terminal emulator core (parser + screen) against @xterm/headless on the same
// bytes and the same screen size, in MB/s, for three kinds of output.
// Run: cd bench/frontend && npm ci && npx tsx terminal_throughput.ts [megabytes per input, default 8]

import xtermHeadless from "@xterm/headless";
import { Terminal } from "../../frontend/src/terminal/core/terminal";
import { encodeUtf8 } from "../../frontend/src/terminal/core/utf8";

const ROWS = 30;
const COLS = 120;
const SCROLLBACK = 10000;
const CHUNK = 8192;
const RUNS = 7;

// Deterministic pseudo-random numbers so every run measures the same bytes.
function rng(seed: number): () => number {
  let x = seed >>> 0 || 1;
  return () => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) / 0x100000000;
  };
}

function build(target: number, next: () => string): Uint8Array {
  const parts: string[] = [];
  let size = 0;
  while (size < target) {
    const s = next();
    parts.push(s);
    size += s.length;
  }
  return encodeUtf8(parts.join(""));
}

const NAMES = ["src", "include", "README.md", "main.c", "Makefile", "libfoo.so.1", "test_data", "config.json"];
const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

function lsInput(bytes: number): Uint8Array {
  const r = rng(1);
  let dir = 0;
  let left = 0;
  return build(bytes, () => {
    if (left === 0) {
      left = 5 + Math.floor(r() * 30);
      return (
        "\r\n./project/module" + dir++ + "/sub" + Math.floor(r() * 100) + ":\r\ntotal " + Math.floor(r() * 900) + "\r\n"
      );
    }
    left--;
    const kind = r() < 0.3 ? "drwxr-xr-x" : "-rw-r--r--";
    const size = String(Math.floor(r() * 1e6)).padStart(8);
    const day = String(1 + Math.floor(r() * 28)).padStart(2);
    const name = NAMES[Math.floor(r() * NAMES.length)] + (r() < 0.5 ? "_" + Math.floor(r() * 1000) : "");
    return (
      kind + "  1 builder staff " + size + " " + MONTHS[Math.floor(r() * 12)] + " " + day + " 12:34 " + name + "\r\n"
    );
  });
}

function sgrInput(bytes: number): Uint8Array {
  const r = rng(2);
  const words = [
    "error",
    "warning",
    "note",
    "src/main.cc:12:5",
    "expected",
    "token",
    "int",
    "return",
    "value",
    "|",
    "^~~~",
  ];
  return build(bytes, () => {
    let line = "";
    const n = 6 + Math.floor(r() * 10);
    for (let i = 0; i < n; i++) {
      const pick = r();
      const word = words[Math.floor(r() * words.length)];
      if (pick < 0.3) line += "\x1b[1;3" + Math.floor(r() * 8) + "m" + word + "\x1b[0m ";
      else if (pick < 0.55) line += "\x1b[38;5;" + Math.floor(r() * 256) + "m" + word + "\x1b[39m ";
      else if (pick < 0.75) {
        line += "\x1b[38;2;" + Math.floor(r() * 256) + ";" + Math.floor(r() * 256) + ";" + Math.floor(r() * 256) + "m";
        line += "\x1b[48;5;" + Math.floor(r() * 256) + "m" + word + "\x1b[0m ";
      } else line += word + " ";
    }
    return line + "\r\n";
  });
}

function wideInput(bytes: number): Uint8Array {
  const r = rng(3);
  const pieces = [
    "中文字符",
    "日本語のテキスト",
    "한국어",
    "😀",
    "🎉",
    "👍🏽",
    "👩‍💻",
    "🇩🇪",
    "❤️",
    "✅",
    "表示幅",
    "ｆｕｌｌ",
    " ",
    "abc ",
  ];
  return build(bytes, () => {
    let line = "";
    const n = 8 + Math.floor(r() * 12);
    for (let i = 0; i < n; i++) line += pieces[Math.floor(r() * pieces.length)];
    return line + "\r\n";
  });
}

function runOurs(data: Uint8Array): number {
  const t = new Terminal({ rows: ROWS, cols: COLS, scrollback: SCROLLBACK });
  const start = performance.now();
  for (let i = 0; i < data.length; i += CHUNK) t.write(data.subarray(i, i + CHUNK));
  return performance.now() - start;
}

function runXterm(data: Uint8Array): Promise<number> {
  const t = new xtermHeadless.Terminal({ rows: ROWS, cols: COLS, scrollback: SCROLLBACK, allowProposedApi: true });
  const start = performance.now();
  return new Promise((resolve) => {
    for (let i = 0; i < data.length; i += CHUNK) {
      const last = i + CHUNK >= data.length;
      t.write(data.subarray(i, i + CHUNK), last ? () => resolve(performance.now() - start) : undefined);
    }
  }).then((ms) => {
    t.dispose();
    return ms as number;
  });
}

// The fastest run is the one least disturbed by other work on the machine.
function best(xs: number[]): number {
  return Math.min(...xs);
}

async function main(): Promise<void> {
  const mb = Number(process.argv[2] ?? 8);
  const inputs: [string, Uint8Array][] = [
    ["ls -lR text", lsInput(mb * 1e6)],
    ["SGR-heavy colour", sgrInput(mb * 1e6)],
    ["wide/emoji text", wideInput(mb * 1e6)],
  ];
  console.log(
    "screen " +
      ROWS +
      "x" +
      COLS +
      ", scrollback " +
      SCROLLBACK +
      ", " +
      CHUNK +
      "-byte writes, best of " +
      RUNS +
      " runs each, interleaved",
  );
  console.log(
    "input".padEnd(18) +
      "MB".padStart(7) +
      "carvix MB/s".padStart(14) +
      "xterm MB/s".padStart(13) +
      "ratio".padStart(8),
  );
  for (const [name, data] of inputs) {
    const size = data.length / 1e6;
    runOurs(data);
    await runXterm(data);
    const ours: number[] = [];
    const theirs: number[] = [];
    for (let k = 0; k < RUNS; k++) {
      ours.push(runOurs(data));
      theirs.push(await runXterm(data));
    }
    const a = size / (best(ours) / 1000);
    const b = size / (best(theirs) / 1000);
    console.log(
      name.padEnd(18) +
        size.toFixed(1).padStart(7) +
        a.toFixed(1).padStart(14) +
        b.toFixed(1).padStart(13) +
        (a / b).toFixed(2).padStart(7) +
        "x",
    );
  }
}

void main();
