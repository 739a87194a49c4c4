import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Channel, emit, invoke, IpcUnavailableError, listen } from "./index";
import { resetReceiverForTests } from "./receiver";
import { setTransportForTests, type Transport } from "./transport";

// A fake shell: answers calls from a table and lets the test push events and channel batches.
function fakeShell(answer: (call: { cmd: string; args: Record<string, unknown> }) => unknown) {
  const calls: { cmd: string; args: Record<string, unknown>; key: string }[] = [];
  let sink: ((kind: string, data: unknown) => void) | null = null;
  const transport: Transport = {
    key: "k3y",
    post: async (text) => {
      const call = JSON.parse(text);
      calls.push(call);
      return JSON.stringify(answer(call));
    },
    attach: (s) => {
      sink = s;
    },
  };
  return { transport, calls, push: (kind: string, data: unknown) => sink?.(kind, data) };
}

describe("ipc", () => {
  beforeEach(() => resetReceiverForTests());
  afterEach(() => setTransportForTests(null));

  it("invokes with the key and resolves or rejects with the answer", async () => {
    const shell = fakeShell(({ cmd }) => (cmd === "ok" ? { ok: { n: 1 } } : { err: "Command bad not found" }));
    setTransportForTests(shell.transport);
    await expect(invoke("ok", { sessionId: "a" })).resolves.toEqual({ n: 1 });
    await expect(invoke("bad")).rejects.toBe("Command bad not found");
    expect(shell.calls[0]).toEqual({ cmd: "ok", args: { sessionId: "a" }, key: "k3y" });
    expect(shell.calls[1].args).toEqual({});
  });

  it("fails plainly outside the shell", async () => {
    await expect(invoke("x")).rejects.toBeInstanceOf(IpcUnavailableError);
  });

  it("passes channels as ids and delivers their messages in order", async () => {
    const shell = fakeShell(() => ({ ok: null }));
    setTransportForTests(shell.transport);
    const got: unknown[] = [];
    const a = new Channel((m) => got.push(["a", m]));
    const b = new Channel((m) => got.push(["b", m]));
    await invoke("create_pty", { channel: a });
    expect(shell.calls[0].args).toEqual({ channel: { __carvixChannel: a.id } });
    shell.push("channel", [
      [a.id, { data: [1, 2] }],
      [b.id, { exited: true }],
      [a.id, { data: [3] }],
    ]);
    a.close();
    shell.push("channel", [[a.id, { data: [4] }]]);
    expect(got).toEqual([
      ["a", { data: [1, 2] }],
      ["b", { exited: true }],
      ["a", { data: [3] }],
    ]);
  });

  it("listens, receives only its event, and unlistens once", async () => {
    const shell = fakeShell(() => ({ ok: null }));
    setTransportForTests(shell.transport);
    const got: unknown[] = [];
    const unlisten = await listen<string>("menu-action", (p) => got.push(p));
    shell.push("event", { event: "menu-action", payload: "new_tab" });
    shell.push("event", { event: "other", payload: "x" });
    await unlisten();
    await unlisten();
    shell.push("event", { event: "menu-action", payload: "late" });
    await emit("ping", { a: 1 });
    expect(got).toEqual(["new_tab"]);
    expect(shell.calls.map((c) => c.cmd)).toEqual(["plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit"]);
    expect(shell.calls[2].args).toEqual({ event: "ping", payload: { a: 1 } });
  });
});
