// What the frame needs of the application around the page: the window's label, the terminal
// transport, application events, window actions, storage and the diagnostics log. The desktop
// build fills it from the IPC layer; without a back-end (tests, a plain browser) parts are null.
import type { DriverLog, PtyTransport } from "../terminal/driver/paneSession";
import type { StorageLike } from "./tabState";

export interface FrameHost {
  windowLabel: string;
  transport: PtyTransport | null;
  /** Subscribes to an application event; returns the unsubscribe function. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  /** Calls a back-end command; absent without a back-end. */
  invoke?: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  closeWindow(): void;
  newWindow(): void;
  openSettings(): void;
  storage: StorageLike | null;
  log: DriverLog;
  /** Seconds a command must run before its duration is reported. */
  commandDurationThreshold: number;
}

export function pageStorage(): StorageLike | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** A host for a page without a back-end: panes show no session, actions that need one do nothing. */
export function detachedHost(): FrameHost {
  return {
    windowLabel: "main",
    transport: null,
    listen: () => () => {},
    closeWindow: () => {},
    newWindow: () => {},
    openSettings: () => {},
    storage: null,
    log: () => {},
    commandDurationThreshold: 2,
  };
}
