// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { FrameView } from "./FrameView";
import { type FrameHost, detachedHost } from "./host";
import { TAB_STATE_KEY } from "./tabState";

/** A back-end that answers every create_pty with a new session id and records all calls. */
function fakeHost(label = "main") {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  const channels: ((m: unknown) => void)[] = [];
  const listeners = new Map<string, (p: unknown) => void>();
  const data = new Map<string, string>();
  let closed = 0;
  let sessions = 0;
  const host: FrameHost = {
    ...detachedHost(),
    windowLabel: label,
    storage: { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => void data.set(k, v) },
    listen: (event, handler) => {
      listeners.set(event, handler);
      return () => listeners.delete(event);
    },
    closeWindow: () => void closed++,
    transport: {
      invoke: async (command, args) => {
        calls.push({ command, args });
        return command === "create_pty" ? "s" + ++sessions : null;
      },
      channel: (onMessage) => {
        channels.push(onMessage);
        return {};
      },
    },
  };
  const menu = async (id: string) => {
    await act(async () => listeners.get("menu-action")!(id));
  };
  const named = (command: string) => calls.filter((c) => c.command === command).map((c) => c.args.sessionId ?? c.command);
  return { host, calls, channels, data, menu, named, closedWindows: () => closed };
}

afterEach(cleanup);

describe("frame view", () => {
  it("splits without restarting the first shell, and closes the new pane's session with it", async () => {
    const f = fakeHost();
    const view = render(<FrameView host={f.host} />);
    await act(async () => {});
    expect(f.named("create_pty")).toHaveLength(1);

    await f.menu("split_vertical");
    expect(view.getAllByTestId("terminal-screen")).toHaveLength(2);
    expect(f.named("create_pty")).toHaveLength(2);
    expect(f.named("close_pty")).toEqual([]);
    expect(JSON.parse(f.data.get(TAB_STATE_KEY)!).workspaces[0].tabs[0].tree.kind).toBe("split");

    await act(async () => fireEvent.click(view.getAllByLabelText("Close pane")[1]!));
    expect(view.getAllByTestId("terminal-screen")).toHaveLength(1);
    expect(f.named("close_pty")).toEqual(["s2"]);
    expect(JSON.parse(f.data.get(TAB_STATE_KEY)!).workspaces[0].tabs[0].tree.kind).toBe("leaf");
  });

  it("shows the exit strip and closes the pane's tab from it", async () => {
    const f = fakeHost();
    const view = render(<FrameView host={f.host} />);
    await f.menu("new_tab");
    expect(view.getAllByRole("tab").map((t) => t.textContent)).toEqual(["Terminal 1", "Terminal 2"]);
    await act(async () => f.channels[1]!({ exited: true, code: 3, signal: null, success: false }));
    expect(view.getByTestId("exit-strip").textContent).toContain(
      "The shell exited with code 3. The output above is kept until you close this pane.",
    );
    await act(async () => fireEvent.click(view.getByText("Close")));
    expect(view.getAllByRole("tab")).toHaveLength(1);
    expect(f.named("close_pty")).toEqual(["s2"]);
  });

  it("puts a shell's output on the pane's screen", async () => {
    const f = fakeHost();
    const view = render(<FrameView host={f.host} />);
    await act(async () => {});
    await act(async () => {
      f.channels[0]!({ data: Array.from(new TextEncoder().encode("hello")) });
      await new Promise((r) => setTimeout(r, 40));
    });
    expect(view.getByTestId("terminal-screen").textContent).toContain("hello");
  });

  it("closes the window and its sessions on quit when nothing runs, and keeps its state out of other windows' storage", async () => {
    const f = fakeHost("main-1700000000000");
    render(<FrameView host={f.host} />);
    await f.menu("split_horizontal");
    await f.menu("quit_app");
    expect(f.closedWindows()).toBe(1);
    expect(f.named("close_pty")).toEqual(["s1", "s2"]);
    expect(f.data.has(TAB_STATE_KEY)).toBe(false);
  });

  it("asks before closing a tab whose command still runs", async () => {
    const f = fakeHost();
    const view = render(<FrameView host={f.host} />);
    await f.menu("new_tab");
    await act(async () => {
      f.channels[1]!({ data: Array.from(new TextEncoder().encode("\x1b]133;A\x07$ \x1b]133;B\x07\x1b]133;C\x07")) });
      await new Promise((r) => setTimeout(r, 40));
    });
    await f.menu("close_tab");
    expect(view.getByRole("dialog").textContent).toContain("This tab has a running process that will be terminated.");
    await act(async () => fireEvent.click(view.getByText("Cancel")));
    expect(view.getAllByRole("tab")).toHaveLength(2);
    await f.menu("close_tab");
    await act(async () => fireEvent.click(view.getByText("Close")));
    expect(view.getAllByRole("tab")).toHaveLength(1);
  });
});
