// MCP end to end: an agent's MCP client (the official SDK) reaches the panes of the running carvix
// through `carvix mcp`; consent for a pane is given once with raw JSON-RPC lines.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { By, Key } from "selenium-webdriver";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { startCarvix } from "../lib/carvix.mjs";

const endpointFile = join(process.env.XDG_DATA_HOME, "com.carvix.app", "mcp-endpoint.json");

// Runs `carvix mcp` with the given request lines on its standard input; the answers, parsed.
function bridgeLines(requests) {
  return new Promise((resolve, reject) => {
    const bridge = spawn(process.env.CARVIX_BIN, ["mcp"], { stdio: ["pipe", "pipe", "inherit"] });
    let out = "";
    bridge.stdout.on("data", (chunk) => (out += chunk));
    bridge.on("error", reject);
    bridge.on("close", (code) => {
      if (code !== 0) reject(new Error(`carvix mcp ended with ${code}`));
      else resolve(out.split("\n").filter(Boolean).map((line) => JSON.parse(line)));
    });
    bridge.stdin.end(requests.map((r) => JSON.stringify(r) + "\n").join(""));
  });
}

describe("MCP server through carvix mcp", () => {
  let driver;
  let client;
  before(async () => {
    driver = await startCarvix();
    await driver.wait(() => existsSync(endpointFile), 10000, "no MCP endpoint file");
  });
  after(async () => {
    await client?.close();
    await driver?.quit();
  });

  it("serves the SDK client, asks consent once and then reads the pane", async () => {
    // The shell prints 42 where the typed command line shows the arithmetic.
    await driver.wait(async () => (await driver.findElements(By.css("[data-testid=terminal-screen]"))).length > 0, 15000);
    const [screenElement] = await driver.findElements(By.css("[data-testid=terminal-screen]"));
    await screenElement.click();
    await driver.actions().sendKeys("echo carvix-mcp-$((6*7))-marker", Key.ENTER).perform();

    client = new Client({ name: "carvix-e2e", version: "1.0.0" });
    await client.connect(new StdioClientTransport({ command: process.env.CARVIX_BIN, args: ["mcp"], env: process.env }));
    assert.equal(client.getServerVersion().name, "carvix");
    const tools = await client.listTools();
    assert.deepEqual(tools.tools.map((t) => t.name), ["panes.list", "pane.read"]);

    const listed = await client.callTool({ name: "panes.list", arguments: {} });
    assert.equal(listed.isError, false);
    const pane = listed.structuredContent.panes.find((p) => p.focused);
    assert.ok(pane, JSON.stringify(listed.structuredContent));
    assert.equal(pane.readable, false);

    const read = { name: "pane.read", arguments: { pane: pane.id } };
    const elicit = { "io.modelcontextprotocol/clientCapabilities": { elicitation: {} } };
    const accept = { pane_consent: { action: "accept", content: { allow: true } } };
    const [asked, granted] = await bridgeLines([
      { jsonrpc: "2.0", id: 1, method: "tools/call", params: { ...read, _meta: elicit } },
      { jsonrpc: "2.0", id: 2, method: "tools/call", params: { ...read, inputResponses: accept } },
    ]);
    assert.equal(asked.result.resultType, "input_required");
    assert.ok(asked.result.inputRequests.pane_consent);
    assert.equal(granted.result.isError, false, JSON.stringify(granted));

    let screen = "";
    await driver.wait(
      async () => {
        const result = await client.callTool(read);
        assert.equal(result.isError, false, JSON.stringify(result));
        screen = result.structuredContent.screen;
        return /^carvix-mcp-42-marker$/m.test(screen);
      },
      10000,
      "the marker line never showed",
    );
    assert.match(screen, /carvix-mcp-42-marker/);
  });
});
