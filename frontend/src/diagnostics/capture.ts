// Page hooks of the diagnostics log: console warn/error capture, uncaught errors and rejections,
// unload, visibility and back-forward-cache breadcrumbs. install* functions answer an uninstaller.
import type { Diagnostics } from "./diagnostics";

export const CONSOLE_MESSAGE_CHARS = 500;

function firstArgumentText(value: unknown): string {
  if (value instanceof Error) return value.message;
  if (typeof value === "string") return value;
  try {
    const json = JSON.stringify(value);
    return json === undefined ? String(value) : json;
  } catch {
    return String(value);
  }
}

export function installConsoleCapture(diagnostics: Diagnostics, target: Console = console): () => void {
  const original = { error: target.error, warn: target.warn };
  for (const level of ["error", "warn"] as const) {
    target[level] = (...args: unknown[]) => {
      original[level].apply(target, args);
      if (diagnostics.isEchoing()) return;
      const [first, ...rest] = args;
      const message = firstArgumentText(first).slice(0, CONSOLE_MESSAGE_CHARS);
      const details = first instanceof Error ? (first.stack ?? undefined) : rest.length > 0 ? rest : undefined;
      diagnostics.record(level, "console", message, details);
    };
  }
  return () => {
    target.error = original.error;
    target.warn = original.warn;
  };
}

// onVisibility runs after the breadcrumb (the heartbeat is sent on every visibility change).
export function installPageHooks(diagnostics: Diagnostics, onVisibility: () => void = () => {}): () => void {
  const onError = (event: ErrorEvent) => {
    const details = event.error ?? `${event.filename}:${event.lineno}:${event.colno}`;
    diagnostics.crash("window.error", event.message || "Unhandled window error", details);
  };
  const onRejection = (event: PromiseRejectionEvent) => {
    diagnostics.record("error", "window.rejection", "Unhandled promise rejection", event.reason);
  };
  const onUnload = () => diagnostics.shutdown();
  const onVisibilityChange = () => {
    diagnostics.addBreadcrumb(`window: ${document.hidden ? "hidden" : "visible"}`);
    onVisibility();
  };
  const onPageShow = (event: PageTransitionEvent) => {
    if (event.persisted) diagnostics.addBreadcrumb("webview: restored from bfcache");
  };
  window.addEventListener("error", onError);
  window.addEventListener("unhandledrejection", onRejection);
  window.addEventListener("beforeunload", onUnload);
  window.addEventListener("pagehide", onUnload);
  window.addEventListener("pageshow", onPageShow);
  document.addEventListener("visibilitychange", onVisibilityChange);
  return () => {
    window.removeEventListener("error", onError);
    window.removeEventListener("unhandledrejection", onRejection);
    window.removeEventListener("beforeunload", onUnload);
    window.removeEventListener("pagehide", onUnload);
    window.removeEventListener("pageshow", onPageShow);
    document.removeEventListener("visibilitychange", onVisibilityChange);
  };
}
