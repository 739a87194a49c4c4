// Page storage lives in the app's data folder, so it survives a restart of carvix.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startCarvix } from "../lib/carvix.mjs";

describe("page storage", () => {
  it("keeps localStorage across application starts", async () => {
    const first = await startCarvix();
    try {
      await first.executeScript(`localStorage.setItem("carvix-e2e-v1", "kept")`);
    } finally {
      await first.quit();
    }
    assert.ok(existsSync(join(process.env.XDG_DATA_HOME, "com.carvix.app", "webview")));
    const second = await startCarvix();
    try {
      assert.equal(await second.executeScript(`return localStorage.getItem("carvix-e2e-v1")`), "kept");
      assert.equal(await second.executeScript(`return window.isSecureContext && !!crypto.subtle`), true);
    } finally {
      await second.quit();
    }
  });
});
