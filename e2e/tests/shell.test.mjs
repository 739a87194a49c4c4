// The window shell end to end: the main window, the app scheme and the capability gate.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { invoke, pageFetch, startCarvix } from "../lib/carvix.mjs";

describe("window shell", () => {
  let driver;
  before(async () => {
    driver = await startCarvix();
  });
  after(async () => {
    await driver?.quit();
  });

  it("opens one window titled carvix of 960 x 640 with the page rendered", async () => {
    const handles = await driver.getAllWindowHandles();
    assert.equal(handles.length, 1);
    assert.equal(await driver.getTitle(), "carvix");
    const size = await invoke(driver, "plugin:window|inner_size");
    assert.deepEqual(size.ok, { width: 960, height: 640 });
    assert.deepEqual((await invoke(driver, "plugin:window|get_all_windows")).ok, ["main"]);
  });

  it("serves the page, its fallbacks and a font with their types", async () => {
    const cases = [
      ["/", 200, "text/html"],
      ["/index.html?x=1#settings", 200, "text/html"],
      ["/assets/missing.js", 200, "text/html"],
    ];
    for (const [url, status, type] of cases) {
      const answer = await pageFetch(driver, url);
      assert.equal(answer.status, status, url);
      assert.equal(answer.type, type, url);
    }
    const font = await driver.executeScript(
      `return [...document.styleSheets].flatMap((s) => [...s.cssRules])
         .map((r) => r.cssText.match(/url\\("?([^")]*geist-latin-wght-normal[^")]*)"?\\)/)).find(Boolean)?.[1];`,
    );
    assert.ok(font, "the stylesheet names the Geist latin font");
    const answer = await pageFetch(driver, new URL(font, "carvix://localhost/").pathname);
    assert.equal(answer.status, 200);
    assert.equal(answer.type, "application/font-woff");
  });

  it("refuses built-ins the rules do not grant", async () => {
    assert.deepEqual(await invoke(driver, "plugin:window|toggle_maximize"), {
      err: "Command plugin:window|toggle_maximize not allowed by ACL",
    });
    assert.deepEqual(await invoke(driver, "plugin:updater|check"), {
      err: "Command plugin:updater|check not allowed by ACL",
    });
    assert.deepEqual(await invoke(driver, "plugin:app|name"), { ok: "carvix" });
  });

  it("delivers page events to listeners and answers scoped built-ins", async () => {
    const got = await driver.executeAsyncScript(`
      const done = arguments[0];
      const ipc = window.__CARVIX__;
      ipc.listen("e2e-ping", (payload) => done(payload)).then(() => ipc.emit("e2e-ping", { n: 7 }));
    `);
    assert.deepEqual(got, { n: 7 });
    const refused = await invoke(driver, "plugin:http|fetch", {
      clientConfig: { method: "GET", url: "http://localhost:11435/api/tags", headers: [] },
    });
    assert.deepEqual(refused, { err: "url not allowed on the configured scope: http://localhost:11435/api/tags" });
    const admitted = await invoke(driver, "plugin:http|fetch", {
      clientConfig: { method: "GET", url: "http://127.0.0.1:11434/api/tags", headers: [] },
    });
    assert.equal(typeof admitted.ok, "number");
    await invoke(driver, "plugin:http|fetch_cancel", { rid: admitted.ok });
    const spawn = await invoke(driver, "plugin:shell|spawn", { program: "sh", args: ["-c", "true"] });
    assert.deepEqual(spawn, { err: "program not allowed on the configured shell scope: sh" });
    const open = await invoke(driver, "plugin:shell|open", { path: "file:///etc/passwd" });
    assert.match(open.err, /^target does not match the open expression/);
    assert.deepEqual(await invoke(driver, "no_such_command"), { err: "Command no_such_command not found" });
  });

  it("streams a spawned program's output through a channel in order, and kills only its own", async () => {
    const run = await driver.executeAsyncScript(`
      const done = arguments[0];
      const ipc = window.__CARVIX__;
      const events = [];
      const channel = new ipc.Channel((m) => {
        events.push(m);
        if (m.event === "Terminated") done({ events });
      });
      ipc.invoke("plugin:shell|spawn", { program: "caffeinate", args: ["-dis"], onEvent: channel })
        .catch((err) => done({ err: String(err) }));
    `);
    assert.equal(run.err, undefined);
    const stdout = run.events.filter((m) => m.event === "Stdout").map((m) => m.payload);
    assert.equal(stdout.length, 3000);
    assert.ok(stdout.every((line, i) => line === `line ${i + 1}`), "lines arrive in order");
    assert.deepEqual(run.events.filter((m) => m.event === "Stderr").map((m) => m.payload), ["to stderr"]);
    assert.deepEqual(run.events.at(-1), { event: "Terminated", payload: { code: 3, signal: null } });

    assert.deepEqual(await invoke(driver, "plugin:shell|kill", { pid: 1 }), { err: "no process with id 1" });
    writeFileSync(join(process.env.HOME, "caffeinate-mode"), "wait");
    try {
      const killed = await driver.executeAsyncScript(`
        const done = arguments[0];
        const ipc = window.__CARVIX__;
        let pid = null;
        let started = false;
        const kill = () => pid !== null && started && ipc.invoke("plugin:shell|kill", { pid });
        const channel = new ipc.Channel((m) => {
          if (m.event === "Stdout") { started = true; kill(); }
          if (m.event === "Terminated") done(m.payload);
        });
        ipc.invoke("plugin:shell|spawn", { program: "caffeinate", args: ["-dis"], onEvent: channel })
          .then((p) => { pid = p; kill(); });
      `);
      assert.deepEqual(killed, { code: null, signal: 9 });
    } finally {
      rmSync(join(process.env.HOME, "caffeinate-mode"), { force: true });
    }
  });

  it("fetches from the local model server and refuses redirects out of the scope", async (t) => {
    const server = createServer((req, res) => {
      if (req.url === "/away") {
        res.writeHead(302, { location: "http://127.0.0.1:9/elsewhere" });
        return res.end();
      }
      let body = "";
      req.on("data", (chunk) => (body += chunk));
      req.on("end", () => {
        res.writeHead(200, { "content-type": "application/json", "x-seen": req.headers["x-probe"] ?? "" });
        res.end(JSON.stringify({ method: req.method, url: req.url, body }));
      });
    });
    const listening = await new Promise((resolve) => {
      server.once("error", () => resolve(false));
      server.listen(11434, "127.0.0.1", () => resolve(true));
    });
    if (!listening) return t.skip("port 11434 is in use");
    try {
      const fetchThrough = (url, extra = {}) =>
        driver.executeAsyncScript(
          `const [url, extra, done] = arguments;
           const ipc = window.__CARVIX__;
           (async () => {
             const rid = await ipc.invoke("plugin:http|fetch", { clientConfig: { method: "POST", url, headers: [["x-probe", "1"]], data: [104, 105], ...extra } });
             const head = await ipc.invoke("plugin:http|fetch_send", { rid });
             const body = await ipc.invoke("plugin:http|fetch_read_body", { rid: head.rid });
             const rest = await ipc.invoke("plugin:http|fetch_read_body", { rid: head.rid });
             return { head, text: String.fromCharCode(...body), rest };
           })().then(done, (err) => done({ err: String(err) }));`,
          url,
          extra,
        );
      const answer = await fetchThrough("http://127.0.0.1:11434/api/tags");
      assert.equal(answer.head.status, 200);
      assert.deepEqual(JSON.parse(answer.text), { method: "POST", url: "/api/tags", body: "hi" });
      assert.ok(answer.head.headers.some(([name, value]) => name.toLowerCase() === "x-seen" && value === "1"));
      assert.deepEqual(answer.rest, []);
      const away = await fetchThrough("http://127.0.0.1:11434/away");
      assert.deepEqual(away, { err: "url not allowed on the configured scope: http://127.0.0.1:9/elsewhere" });
    } finally {
      await new Promise((resolve) => server.close(resolve));
    }
  });
});
