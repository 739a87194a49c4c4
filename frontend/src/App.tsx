// The application page: the main window's frame of tabs and panes.
import { FrameView } from "./frame/FrameView";
import { type FrameHost, detachedHost } from "./frame/host";

export function App({ host = detachedHost() }: { host?: FrameHost }) {
  return <FrameView host={host} />;
}
