// Display titles of panes and tabs, and how a reported working directory renames a pane.
import type { Pane, Tab } from "./model";
import { panes } from "./tree";

/** The text after the last "/" once trailing "/" are removed; "~" for an empty path. */
export function lastPart(dir: string): string {
  if (dir === "") return "~";
  const trimmed = dir.replace(/\/+$/, "");
  if (trimmed === "") return "/";
  return trimmed.slice(trimmed.lastIndexOf("/") + 1);
}

/** A default terminal title ("Terminal 3") that the pane's directory name stands in for. */
function isDefaultTitle(title: string): boolean {
  return title.startsWith("Terminal ");
}

export function paneDisplayTitle(pane: Pane): string {
  const dir = pane.cwd;
  if (pane.title === "") return dir !== undefined ? lastPart(dir) : "Terminal";
  if (dir === undefined) return pane.title;
  const last = lastPart(dir);
  if (isDefaultTitle(pane.title)) return last;
  if (pane.title === last || pane.title.includes(last)) return pane.title;
  return last + " — " + pane.title;
}

/** The panes' display titles joined by " | ". */
export function joinedPaneTitles(tab: Tab): string {
  return panes(tab.paneTree).map(paneDisplayTitle).join(" | ");
}

/** What the tab bar shows: the user's title, else the terminal panes' titles, else the tab's own. */
export function tabDisplayTitle(tab: Tab): string {
  if (tab.customTitle) return tab.customTitle;
  return tab.kind === "terminal" ? joinedPaneTitles(tab) : tab.title;
}

/** The pane after its terminal reported `cwd`. */
export function withReportedCwd(pane: Pane, cwd: string): Pane {
  if (pane.cwd === cwd) return pane;
  const renamed =
    isDefaultTitle(pane.title) || (pane.cwd !== undefined && pane.title === lastPart(pane.cwd));
  return { ...pane, cwd, title: renamed ? lastPart(cwd) : pane.title };
}
