// An agent started from the page streams "agent:output" events and then one "agent:exit".
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { startCarvix } from "../lib/carvix.mjs";

describe("agents", () => {
  let driver;
  before(async () => {
    driver = await startCarvix();
  });
  after(async () => {
    await driver?.quit();
  });

  it("streams the agent's output, then its exit code", async () => {
    const events = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const { invoke, listen } = window.__CARVIX__;
      const seen = [];
      (async () => {
        await listen("agent:output", (p) => { if (p.workspaceId === "e2e-agent") seen.push(["output", p, Object.keys(p)]); });
        await listen("agent:exit", (p) => {
          if (p.workspaceId !== "e2e-agent") return;
          seen.push(["exit", p, Object.keys(p)]);
          done({ seen });
        });
        try {
          await invoke("agent_spawn", {
            workspaceId: "e2e-agent", binary: "sh", args: ["-c", "echo hello-from-agent; exit 3"], cwd: "/",
            env: null, encryptTranscripts: false, execution: "local", host: null, tmuxSession: null,
          });
        } catch (error) {
          done({ error: String(error) });
        }
      })();
    `);
    assert.equal(events.error, undefined, events.error);
    const kinds = events.seen.map(([kind]) => kind);
    assert.equal(kinds.at(-1), "exit");
    assert.equal(kinds.filter((k) => k === "exit").length, 1);
    const output = events.seen.filter(([k]) => k === "output").map(([, p]) => p.data).join("");
    assert.match(output, /hello-from-agent/);
    assert.deepEqual(events.seen.at(-1)[1], { workspaceId: "e2e-agent", code: 3, error: null });
    // Key order as the page sees it (WebDriver's own answer does not keep it).
    assert.deepEqual(events.seen[0][2], ["workspaceId", "stream", "data"]);
    assert.deepEqual(events.seen.at(-1)[2], ["workspaceId", "code", "error"]);
  });
});
