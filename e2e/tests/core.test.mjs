// The application core end to end: the menu bar and its accelerators, the settings window, the
// application log with the renderer heartbeat, and the exit when the last window closes.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { invoke, startCarvix } from "../lib/carvix.mjs";

const run = promisify(execFile);
const closeScript = new URL("../lib/x11_close.py", import.meta.url).pathname;

// X window ids whose title matches exactly (visible ones only when asked), or null when none.
async function xWindows(title, { visible = false, pid } = {}) {
  const args = ["search", ...(visible ? ["--onlyvisible"] : []), ...(pid ? ["--pid", String(pid)] : []), "--name", `^${title}$`];
  try {
    const { stdout } = await run("xdotool", args);
    const ids = stdout.split("\n").filter(Boolean);
    return ids.length > 0 ? ids : null;
  } catch {
    return null;
  }
}

async function until(check, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

describe("application core", () => {
  let driver;
  before(async () => {
    driver = await startCarvix();
  });
  after(async () => {
    await driver?.quit();
  });

  it("answers the dispatcher's own commands in key order and refuses unknown names", async () => {
    const keys = await driver.executeAsyncScript(
      `const done = arguments[0];
       window.__CARVIX__.invoke("dev_preview_capabilities").then((answer) => done(Object.keys(answer)));`,
    );
    assert.deepEqual(keys, ["nativeWindowCapture", "platform", "detail"]);
    assert.deepEqual(await invoke(driver, "open_url "), { err: "Command open_url  not found" });
    assert.deepEqual(await invoke(driver, "set_secure_keyboard_entry", { enabled: true }), { ok: null });
    assert.deepEqual(await invoke(driver, "is_secure_keyboard_entry_active"), { ok: false });
  });

  it("raises menu-action from the accelerators of the File, View and Window menus", async () => {
    await driver.executeScript(
      `window.__menuActions = [];
       window.__CARVIX__.listen("menu-action", (payload) => window.__menuActions.push(payload));`,
    );
    const [main] = await until(() => xWindows("carvix", { visible: true }), "the main window");
    await run("xdotool", ["windowfocus", "--sync", main]);
    for (const keys of ["ctrl+alt+shift+t", "ctrl+shift+k", "ctrl+shift+d"]) {
      await run("xdotool", ["key", "--clearmodifiers", keys]);
    }
    const actions = await until(async () => {
      const seen = await driver.executeScript("return window.__menuActions");
      return seen.length >= 3 && seen;
    }, "three menu actions");
    assert.deepEqual(actions, ["reopen_tab", "clear_screen", "split_vertical"]);
  });

  it("shows the settings window and hides it when it is closed", async () => {
    assert.deepEqual(await invoke(driver, "close_settings_window"), { ok: null });
    assert.deepEqual(await invoke(driver, "open_settings_window"), { ok: null });
    const [settings] = await until(() => xWindows("Settings", { visible: true }), "a visible settings window");
    assert.ok((await invoke(driver, "plugin:window|get_all_windows")).ok.includes("settings-window"));

    await run("python3", [closeScript, settings]);
    await until(async () => (await xWindows("Settings", { visible: true })) === null, "the settings window hidden");
    assert.ok((await invoke(driver, "plugin:window|get_all_windows")).ok.includes("settings-window"));
    assert.deepEqual(await xWindows("Settings"), [settings]);

    assert.deepEqual(await invoke(driver, "open_settings_window"), { ok: null });
    await until(() => xWindows("Settings", { visible: true }), "the same settings window shown again");
    assert.deepEqual(await invoke(driver, "close_settings_window"), { ok: null });
  });

  it("logs the renderer-live line in the log directory after the first heartbeat", async () => {
    const { ok: path } = await invoke(driver, "application_log_path");
    assert.equal(path, join(process.env.XDG_STATE_HOME, "carvix", "carvix.log"));
    const line = await until(() => {
      try {
        return readFileSync(path, "utf8")
          .split("\n")
          .find((l) => / info renderer\.ready \[main\] renderer live \(carvix 0\.6\.2\)$/.test(l));
      } catch {
        return undefined;
      }
    }, "the renderer-live line");
    assert.match(line, /^\d+ info renderer\.ready /);
    const { ok: tail } = await invoke(driver, "application_log_tail");
    assert.ok(tail.includes(line));
  });
});

describe("application exit", () => {
  it("ends with exit code 0 when the last window closes", async () => {
    const app = spawn(process.env.CARVIX_BIN, [], { stdio: "ignore" });
    const exited = new Promise((resolve) => app.on("exit", (code, signal) => resolve({ code, signal })));
    try {
      const [main] = await until(() => xWindows("carvix", { visible: true, pid: app.pid }), "the window of the new process");
      await run("python3", [closeScript, main]);
      const result = await Promise.race([
        exited,
        new Promise((resolve) => setTimeout(() => resolve({ timeout: true }), 10000)),
      ]);
      assert.deepEqual(result, { code: 0, signal: null });
    } finally {
      if (app.exitCode === null && app.signalCode === null) app.kill("SIGKILL");
    }
  });
});
