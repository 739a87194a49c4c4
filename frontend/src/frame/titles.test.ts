import { describe, expect, it } from "vitest";
import { lastPart, paneDisplayTitle, withReportedCwd } from "./titles";

describe("pane display title", () => {
  it.each([
    [{ title: "Terminal 3", cwd: "/home/u/proj" }, "proj"],
    [{ title: "npm run dev", cwd: "/home/u/proj" }, "proj — npm run dev"],
    [{ title: "proj", cwd: "/home/u/proj/" }, "proj"],
    [{ title: "vim proj/x.ts", cwd: "/home/u/proj" }, "vim proj/x.ts"],
    [{ title: "", cwd: "/home/u/proj" }, "proj"],
    [{ title: "" }, "Terminal"],
    [{ title: "Terminal 2" }, "Terminal 2"],
    [{ title: "htop", cwd: "" }, "~ — htop"],
  ])("%o shows %s", (p, want) => {
    expect(paneDisplayTitle({ id: "p", ...p })).toBe(want);
  });

  it.each([
    ["/a/b//", "b"],
    ["", "~"],
    ["/", "/"],
    ["rel", "rel"],
  ])("last part of %j is %j", (dir, want) => {
    expect(lastPart(dir)).toBe(want);
  });
});

describe("reported working directory", () => {
  it.each([
    [{ title: "Terminal 1", cwd: "/a" }, "/a/src", "src"],
    [{ title: "a", cwd: "/x/a" }, "/x/b", "b"],
    [{ title: "server" , cwd: "/x/a" }, "/x/b", "server"],
    [{ title: "Terminal 1" }, "/home", "home"],
  ])("%o moving to %s is titled %s", (p, cwd, title) => {
    expect(withReportedCwd({ id: "p", ...p }, cwd)).toEqual({ id: "p", cwd, title });
  });
});
