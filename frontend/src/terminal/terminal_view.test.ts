// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Terminal } from "./core/terminal";
import { encodeUtf8 } from "./core/utf8";
import { TerminalView } from "./terminal_view";

// A 2D context that accepts every call; only measureText needs an answer.
function fakeContext(): CanvasRenderingContext2D {
  return new Proxy({} as Record<string, unknown>, {
    get: (target, name) => {
      if (name === "measureText") return () => ({ width: 10, actualBoundingBoxAscent: 8, actualBoundingBoxDescent: 2 });
      if (name in target) return target[name as string];
      return () => {};
    },
    set: (target, name, value) => {
      target[name as string] = value;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
}

describe("terminal view", () => {
  const original = HTMLCanvasElement.prototype.getContext;
  let host: HTMLElement;
  beforeEach(() => {
    HTMLCanvasElement.prototype.getContext = fakeContext as unknown as typeof original;
    host = document.createElement("div");
    document.body.appendChild(host);
  });
  afterEach(() => {
    HTMLCanvasElement.prototype.getContext = original;
    host.remove();
  });

  const mouse = (target: EventTarget, type: string, col: number, row: number, extra: MouseEventInit = {}) =>
    target.dispatchEvent(
      new MouseEvent(type, { clientX: col * 10 + 1, clientY: row * 12 + 1, bubbles: true, ...extra }),
    );

  it("selects by dragging and copies the selection", () => {
    const t = new Terminal({ rows: 3, cols: 20 });
    t.write(encodeUtf8("hello world\r\nsecond"));
    const view = new TerminalView(host, t, { fontFamily: "monospace", fontSize: 10 });
    const canvas = view.renderer.canvas;
    mouse(canvas, "mousedown", 6, 0, { detail: 1 });
    mouse(window, "mousemove", 2, 1);
    mouse(window, "mouseup", 2, 1);
    expect(view.selectedText()).toBe("world\nsec");
    mouse(canvas, "mousedown", 1, 0, { detail: 2 });
    expect(view.selectedText()).toBe("hello");
    view.dispose();
    expect(host.querySelector("canvas")).toBeNull();
  });

  it("reports mouse presses and wheel to the program when it asked, and scrolls otherwise", () => {
    const t = new Terminal({ rows: 2, cols: 10 });
    t.write(encodeUtf8("a\r\nb\r\nc\r\nd"));
    const sent: string[] = [];
    const view = new TerminalView(host, t, {
      fontFamily: "monospace",
      fontSize: 10,
      onInput: (b) => sent.push(String.fromCharCode(...b)),
    });
    const canvas = view.renderer.canvas;
    canvas.dispatchEvent(new WheelEvent("wheel", { deltaY: -24, bubbles: true, cancelable: true }));
    expect(t.screen.viewportOffset).toBe(2);
    t.write(encodeUtf8("\x1b[?1000h\x1b[?1006h"));
    mouse(canvas, "mousedown", 3, 1, { button: 0 });
    mouse(window, "mouseup", 3, 1, { button: 0 });
    canvas.dispatchEvent(
      new WheelEvent("wheel", { deltaY: 5, clientX: 1, clientY: 1, bubbles: true, cancelable: true }),
    );
    expect(sent).toEqual(["\x1b[<0;4;2M", "\x1b[<0;4;2m", "\x1b[<65;1;1M"]);
    expect(view.fit()).toEqual({ rows: 1, cols: 1 });
    view.dispose();
  });
});
