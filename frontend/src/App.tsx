// The application page: the main window's frame of tabs and panes. The settings window loads the
// same page with the fragment "#settings" and gets no frame (and so starts no shells).
import { FrameView } from "./frame/FrameView";
import { type FrameHost, detachedHost } from "./frame/host";

export function isSettingsPage(hash: string): boolean {
  return hash === "#settings";
}

export function App({ host = detachedHost(), hash = window.location.hash }: { host?: FrameHost; hash?: string }) {
  if (isSettingsPage(hash)) return <div className="h-screen w-screen bg-neutral-900 text-neutral-100" data-testid="settings-view" />;
  return <FrameView host={host} />;
}
