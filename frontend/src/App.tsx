// The application page: the main window's frame of tabs and panes. The settings window loads the
// same page with the fragment "#settings" and gets no frame (and so starts no shells).
import { useEffect, useState } from "react";
import { FrameView } from "./frame/FrameView";
import { desktopHost } from "./frame/desktopHost";
import { type FrameHost, detachedHost } from "./frame/host";
import { transport } from "./ipc/transport";

export function isSettingsPage(hash: string): boolean {
  return hash === "#settings";
}

/** The frame once its host is known (inside the application that takes one IPC round trip). */
function HostedFrame() {
  const [host, setHost] = useState<FrameHost | null>(null);
  useEffect(() => {
    let live = true;
    void (transport() ? desktopHost() : Promise.resolve(detachedHost())).then((h) => live && setHost(h));
    return () => {
      live = false;
    };
  }, []);
  if (!host) return <div className="h-screen w-screen bg-neutral-900" data-testid="app-frame" />;
  return <FrameView host={host} />;
}

export function App({ host, hash = window.location.hash }: { host?: FrameHost; hash?: string }) {
  if (isSettingsPage(hash)) return <div className="h-screen w-screen bg-neutral-900 text-neutral-100" data-testid="settings-view" />;
  return host ? <FrameView host={host} /> : <HostedFrame />;
}
