// The frame's host inside the desktop application: commands and channels through the shell's
// IPC, "menu-action" and other events, the window's own label, and the diagnostics log.
import { Channel, invoke, listen } from "../ipc";
import { diagnostics } from "../diagnostics";
import { type FrameHost, pageStorage } from "./host";
import { paneTexts } from "./livePanes";
import { MAIN_WINDOW_LABEL } from "./tabState";

/**
 * This page's window label. The page cannot ask for it: the window made at start-up is "main",
 * so a page whose window is the only main window is that window; a page that starts beside
 * "main" is a later window (label unknown, and not "main").
 */
async function ownLabel(): Promise<string> {
  try {
    const labels = (await invoke<string[]>("plugin:window|get_all_windows")).filter((l) => l !== "settings-window");
    if (labels.length === 1) return labels[0]!;
    return labels.includes(MAIN_WINDOW_LABEL) ? "" : (labels[0] ?? "");
  } catch {
    return MAIN_WINDOW_LABEL;
  }
}

export async function desktopHost(): Promise<FrameHost> {
  const windowLabel = await ownLabel();
  // Read-only view of the panes' screen text for end-to-end tests driving the page.
  if (!("__CARVIX_PANES__" in window)) {
    Object.defineProperty(window, "__CARVIX_PANES__", { value: Object.freeze({ texts: paneTexts }) });
  }
  return {
    windowLabel,
    invoke: (command, args) => invoke(command, args),
    transport: {
      invoke: (command, args) => invoke(command, args),
      channel: (onMessage) => new Channel(onMessage),
      release: (channel) => (channel as Channel).close(),
    },
    listen: (event, handler) => {
      let unlisten: (() => Promise<void>) | null = null;
      let dropped = false;
      listen(event, handler).then(
        (off) => {
          if (dropped) void off();
          else unlisten = off;
        },
        () => {},
      );
      return () => {
        dropped = true;
        void unlisten?.();
      };
    },
    closeWindow: () => void invoke("plugin:window|close").catch(() => {}),
    newWindow: () =>
      void invoke("plugin:webview|create_webview_window", {
        options: { label: "main-" + Date.now(), url: "index.html", title: "carvix", width: 960, height: 640 },
      }).catch(() => {}),
    openSettings: () => void invoke("open_settings_window").catch(() => {}),
    storage: pageStorage(),
    log: (level, message, details) => diagnostics()?.record(level, "pty", message, details),
    commandDurationThreshold: 2,
  };
}
