// The main window's tabs and terminal panes end to end: real shells behind the panes, typing,
// splitting, the exit strip, and the arrangement coming back after a restart.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { By, Key } from "selenium-webdriver";
import { startCarvix } from "../lib/carvix.mjs";

// Screen text of every mounted pane, in the order the panes were mounted.
function paneTexts(driver) {
  return driver.executeScript("return window.__CARVIX_PANES__ ? window.__CARVIX_PANES__.texts() : []");
}

async function waitForPaneText(driver, index, test, what, timeoutMs = 30000) {
  let last = null;
  try {
    await driver.wait(async () => {
      try {
        last = (await paneTexts(driver))[index];
      } catch {
        return false;  // the page is between loads
      }
      return last !== undefined && test(last);
    }, timeoutMs, undefined, 100);
  } catch {
    assert.fail(`pane ${index} never showed ${what}; it shows:\n${last}`);
  }
}

const lines = (text) => text.split("\n").map((l) => l.trimEnd());

async function typeInto(driver, index, ...keys) {
  const screens = await driver.findElements(By.css("[data-testid=terminal-screen]"));
  await screens[index].click();
  await driver.actions().sendKeys(...keys).perform();
}

async function shortcut(driver, ...keys) {
  const actions = driver.actions();
  for (const k of keys.slice(0, -1)) actions.keyDown(k);
  actions.sendKeys(keys[keys.length - 1]);
  for (const k of keys.slice(0, -1).reverse()) actions.keyUp(k);
  await actions.perform();
}

// The shape the user sees: per tab its title and number of panes, and which tab is active.
function arrangement(driver) {
  return driver.executeScript(`
    const tabs = [...document.querySelectorAll('[role=tab]')];
    return {
      tabs: tabs.map((t) => ({
        title: t.textContent,
        panes: document.querySelector('[data-tab-panes="' + t.dataset.tabId + '"]').querySelectorAll('[data-testid=terminal-screen]').length,
      })),
      active: tabs.findIndex((t) => t.getAttribute('aria-selected') === 'true'),
    };`);
}

/** Resident memory of the page's web process (the carvix started for this run), in MiB. */
function webProcessMemory() {
  const procs = readdirSync("/proc").filter((n) => /^\d+$/.test(n));
  const info = new Map();
  for (const pid of procs) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      info.set(Number(pid), { name, ppid });
    } catch {}
  }
  const runner = info.get(process.ppid)?.ppid; // the harness that started WebKitWebDriver
  const isOurs = (pid) => {
    for (let p = pid, depth = 0; p && depth < 6; p = info.get(p)?.ppid, depth++) if (p === runner) return true;
    return false;
  };
  for (const [pid, { name }] of info) {
    if (!name.startsWith("WebKitWebProces") || !isOurs(pid)) continue;
    const rss = readFileSync(`/proc/${pid}/status`, "utf8").match(/VmRSS:\s+(\d+) kB/);
    if (rss) return Number(rss[1]) / 1024;
  }
  return NaN;
}

describe("tabs and terminal panes", () => {
  let driver;
  before(async () => {
    driver = await startCarvix();
    // Start from one pane whatever earlier tests left. A shell of the old arrangement may report
    // its folder (and so save the arrangement again) just before the reload: then try again.
    // The old page is marked, so the wait sees the reloaded one and not the page before it.
    const onePane = () =>
      driver
        .executeScript("return !window.__carvixBeforeReload && !!window.__CARVIX_PANES__ && window.__CARVIX_PANES__.texts().length === 1")
        .catch(() => false);
    for (let attempt = 1; ; attempt++) {
      await driver.executeScript("window.__carvixBeforeReload = true; localStorage.removeItem('carvix-tab-state-v1'); location.reload()");
      try {
        await driver.wait(onePane, 15000);
        break;
      } catch (error) {
        if (attempt === 3) throw error;
      }
    }
  });
  after(async () => {
    await driver?.quit();
  });

  it("runs echo hello in the first pane", async () => {
    await waitForPaneText(driver, 0, (t) => t.trim() !== "", "a prompt");
    await typeInto(driver, 0, "echo hello", Key.ENTER);
    await waitForPaneText(driver, 0, (t) => lines(t).includes("hello"), "hello");
  });

  it("splits, types in the new pane and closes it", async () => {
    await shortcut(driver, Key.CONTROL, Key.SHIFT, "d");
    await driver.wait(async () => (await paneTexts(driver)).length === 2, 5000, "no second pane");
    await waitForPaneText(driver, 1, (t) => t.trim() !== "", "a prompt");
    await typeInto(driver, 1, "echo second pane", Key.ENTER);
    await waitForPaneText(driver, 1, (t) => lines(t).includes("second pane"), "its output");
    assert.ok(!lines((await paneTexts(driver))[0]).includes("second pane"));
    const close = await driver.findElements(By.css("[aria-label='Close pane']"));
    await close[1].click();
    await driver.wait(async () => (await paneTexts(driver)).length === 1, 5000, "the pane did not close");
  });

  it("shows the exit strip when the shell exits with 3, and restarts", async () => {
    await typeInto(driver, 0, "exit 3", Key.ENTER);
    const strip = await driver.wait(async () => (await driver.findElements(By.css("[data-testid=exit-strip]")))[0], 30000);
    assert.match(await strip.getText(), /The shell exited with code 3\. The output above is kept until you close this pane\./);
    await strip.findElement(By.xpath(".//button[text()='Restart']")).click();
    await typeInto(driver, 0, "echo again", Key.ENTER);
    await waitForPaneText(driver, 0, (t) => lines(t).includes("again"), "output of the new shell");
  });

  it("shows the end of seq 1 1000000 (prints the time and the page's memory)", async () => {
    const before = webProcessMemory();
    const start = Date.now();
    await typeInto(driver, 0, "seq 1 1000000", Key.ENTER);
    await waitForPaneText(driver, 0, (t) => lines(t).includes("1000000"), "1000000", 120000);
    const seconds = (Date.now() - start) / 1000;
    console.log(`seq 1 1000000: last line on screen after ${seconds.toFixed(2)} s; web process memory ${before.toFixed(0)} MiB before, ${webProcessMemory().toFixed(0)} MiB after`);
  });

  it("restores the tab arrangement after quitting and starting again", async () => {
    await shortcut(driver, Key.CONTROL, Key.SHIFT, "t");
    await shortcut(driver, Key.CONTROL, Key.ALT, Key.SHIFT, "d");
    await driver.wait(async () => (await paneTexts(driver)).length === 3, 5000, "no new tab with two panes");
    const made = await arrangement(driver);
    assert.deepEqual(made.tabs.map((t) => t.panes), [1, 2]);
    assert.equal(made.active, 1);
    await driver.quit();
    driver = await startCarvix();
    await driver.wait(async () => (await paneTexts(driver)).length === 3, 10000, "the panes did not come back");
    assert.deepEqual(await arrangement(driver), made);
    // Leave one tab with one pane for the tests that start after this one.
    await shortcut(driver, Key.CONTROL, Key.SHIFT, "w");
    await driver.wait(async () => (await paneTexts(driver)).length === 1, 5000, "the tab did not close");
  });
});
