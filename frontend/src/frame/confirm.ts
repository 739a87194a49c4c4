// Texts of the question asked before a tab or a window with work in it is closed.

export interface TabWork {
  /** Names of files with unsaved changes. */
  unsavedFiles: string[];
  /** A pane of the tab runs a command. */
  running: boolean;
}

function unsavedText(files: string[]): string | null {
  if (files.length === 0) return null;
  if (files.length === 1) return files[0] + " has unsaved changes that will be lost.";
  return files.length + " files have unsaved changes that will be lost.";
}

/** The question for closing one tab, or null when nothing would be lost. */
export function tabCloseText(work: TabWork): string | null {
  const parts = [unsavedText(work.unsavedFiles)];
  if (work.running) parts.push("This tab has a running process that will be terminated.");
  const text = parts.filter((p): p is string => p !== null).join(" ");
  return text === "" ? null : text;
}

/** The question for closing a window holding these tabs, or null when nothing would be lost. */
export function windowCloseText(tabs: TabWork[]): string | null {
  const parts = [unsavedText(tabs.flatMap((t) => t.unsavedFiles))];
  const running = tabs.filter((t) => t.running).length;
  if (running > 0) {
    parts.push(
      running + " tab" + (running > 1 ? "s" : "") + " " + (running > 1 ? "have" : "has") +
        " running processes that will be terminated.",
    );
  }
  const text = parts.filter((p): p is string => p !== null).join(" ");
  return text === "" ? null : text;
}
