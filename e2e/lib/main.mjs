// Starts Xvfb and WebKitWebDriver, runs the test files with node's test runner, and stops both.
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync, existsSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

const here = new URL(".", import.meta.url).pathname;
const [buildDir, ...only] = process.argv.slice(2);
const binary = join(buildDir, "main", "carvix");
if (!existsSync(binary)) {
  console.error(`e2e: ${binary} does not exist`);
  process.exit(1);
}

const children = [];
const home = mkdtempSync(join(tmpdir(), "carvix-e2e-"));
function cleanup() {
  for (const child of children.reverse()) {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
  }
  rmSync(home, { recursive: true, force: true });
}
process.on("exit", cleanup);
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(1));

// Xvfb picks a free display itself and writes its number to the descriptor we give it.
function startXvfb() {
  return new Promise((resolvePromise, reject) => {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    children.push(xvfb);
    let text = "";
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolvePromise(`:${text.trim()}`);
    });
    xvfb.on("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
}

function freePort() {
  return new Promise((resolvePromise) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolvePromise(port));
    });
  });
}

async function waitForDriver(url) {
  for (let i = 0; i < 100; i++) {
    try {
      const response = await fetch(`${url}/status`);
      if (response.ok) return;
    } catch {}
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("WebKitWebDriver did not start");
}

const display = await startXvfb();
const port = await freePort();
const env = {
  ...process.env,
  DISPLAY: display,
  HOME: home,
  XDG_DATA_HOME: join(home, "data"),
  XDG_CONFIG_HOME: join(home, "config"),
  XDG_STATE_HOME: join(home, "state"),
  XDG_CACHE_HOME: join(home, "cache"),
  CARVIX_AUTOMATION: "1",
  // Test stand-ins for programs the shell scope may start.
  PATH: `${join(here, "bin")}:${process.env.PATH}`,
  WEBKIT_DISABLE_COMPOSITING_MODE: "1",
};
const driver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "inherit", "inherit"] });
children.push(driver);
const driverUrl = `http://127.0.0.1:${port}`;
await waitForDriver(driverUrl);

const files = only.length
  ? only.map((file) => resolve(file))
  : readdirSync(join(here, "..", "tests"))
      .filter((name) => name.endsWith(".test.mjs"))
      .sort()
      .map((name) => join(here, "..", "tests", name));
const runner = spawn(process.execPath, ["--test", "--test-concurrency=1", ...files], {
  env: { ...env, CARVIX_BIN: binary, CARVIX_WEBDRIVER: driverUrl },
  stdio: "inherit",
});
children.push(runner);
const code = await new Promise((r) => runner.on("exit", (c) => r(c ?? 1)));
process.exit(code);
