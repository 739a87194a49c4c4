// Test helpers: start carvix through WebKitWebDriver, call commands through window.__CARVIX__,
// fetch app URLs from the page.
import { Builder, Capabilities } from "selenium-webdriver";

// A WebDriver session on a freshly started carvix; quit() ends the application.
export async function startCarvix() {
  const capabilities = new Capabilities({
    browserName: "carvix",
    "webkitgtk:browserOptions": { binary: process.env.CARVIX_BIN, args: ["--automation"] },
  });
  const driver = await new Builder().usingServer(process.env.CARVIX_WEBDRIVER).withCapabilities(capabilities).build();
  await driver.manage().setTimeouts({ script: 10000 });
  await waitForPage(driver);
  return driver;
}

// Waits until the page has rendered into #root and offers window.__CARVIX__.
export async function waitForPage(driver, timeoutMs = 10000) {
  await driver.wait(
    () =>
      driver.executeScript(
        "return !!window.__CARVIX__ && !!document.getElementById('root') && document.getElementById('root').childElementCount > 0",
      ),
    timeoutMs,
    "the page did not render #root",
  );
}

// Invokes a command; resolves to {ok: value} or {err: text}.
export function invoke(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__CARVIX__.invoke(cmd, args).then((ok) => done({ ok }), (err) => done({ err: String(err) }));`,
    cmd,
    args,
  );
}

// Fetches an app URL from the page: {status, type, length}.
export function pageFetch(driver, url) {
  return driver.executeAsyncScript(
    `const [url, done] = arguments;
     fetch(url).then(async (r) => done({ status: r.status, type: r.headers.get("content-type"), length: (await r.arrayBuffer()).byteLength }),
                     (e) => done({ error: String(e) }));`,
    url,
  );
}
