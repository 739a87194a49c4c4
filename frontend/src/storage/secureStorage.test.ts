import { describe, expect, it, vi } from "vitest";
import { importDataKey, openText, sealText, SecureStorage, base64ToBytes } from "./secureStorage";
import fromNative from "./fixtures/blob-from-native.json";
import fromPage from "./fixtures/blob-from-page.json";

describe("secure storage blobs", () => {
  it("opens a blob sealed by the back-end", async () => {
    const key = await importDataKey(fromNative.key);
    expect(await openText(key, fromNative.blob)).toBe(fromNative.plaintext);
  });

  it("keeps the page fixture openable, and seals blobs of the shared layout", async () => {
    const key = await importDataKey(fromPage.key);
    expect(await openText(key, fromPage.blob)).toBe(fromPage.plaintext);
    const sealed = await sealText(key!, "hello");
    const bytes = base64ToBytes(sealed)!;
    expect(new TextDecoder().decode(bytes.subarray(0, 4))).toBe("CXE1");
    expect(bytes.length).toBe(5 + 32);
    expect(await openText(key, sealed)).toBe("hello");
    expect(await sealText(key!, "hello")).not.toBe(sealed);
  });

  it("passes plain and foreign values through", async () => {
    const key = await importDataKey(fromPage.key);
    const other = await importDataKey(btoa("x".repeat(32)));
    for (const value of ["", '{"a":1}', "[1]", '"s"', "not base64 at all!", btoa("plain words")]) {
      expect(await openText(key, value)).toBe(value);
    }
    expect(await openText(other, fromPage.blob)).toBe(fromPage.blob);
    expect(await openText(null, fromPage.blob)).toBe(fromPage.blob);
  });

  it("refuses keys that are not 32 bytes and falls back to plain text once warned", async () => {
    expect(await importDataKey(btoa("short"))).toBeNull();
    const warn = vi.fn();
    const storage = new SecureStorage(async () => btoa("short"), warn);
    expect(await storage.seal("a")).toBe("a");
    expect(await storage.seal("b")).toBe("b");
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn).toHaveBeenCalledWith(
      "carvix secure-storage: keychain data key unavailable; falling back to plaintext storage",
    );
  });
});
