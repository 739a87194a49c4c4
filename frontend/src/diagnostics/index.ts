// The window's diagnostics: one Diagnostics log with console capture, page hooks and the
// heartbeat, created once per page by installDiagnostics. Other modules log through diagnostics().
import { installConsoleCapture, installPageHooks } from "./capture";
import { Diagnostics, type Invoke } from "./diagnostics";
import { Heartbeat } from "./heartbeat";

export { Diagnostics } from "./diagnostics";
export type { DiagnosticsEntry, Level } from "./diagnostics";
export { ErrorScreen } from "./ErrorScreen";

let current: Diagnostics | null = null;

export function diagnostics(): Diagnostics | null {
  return current;
}

function safeStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function installDiagnostics(invoke: Invoke | null): Diagnostics {
  if (current) return current;
  const log = new Diagnostics({ invoke, storage: safeStorage() });
  current = log;
  installConsoleCapture(log);
  const heartbeat = new Heartbeat(log);
  installPageHooks(log, () => heartbeat.send());
  heartbeat.start();
  return log;
}
