// Page entry: starts the window's diagnostics and heartbeat, gives the window its background and
// mounts the application frame into #root behind the error screen.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { ErrorScreen, installDiagnostics } from "./diagnostics";
import { exposeIpcGlobal, invoke } from "./ipc";
import { transport } from "./ipc/transport";
import "./fonts";
import "./index.css";

exposeIpcGlobal();

const desktop = transport() !== null;
const diagnostics = installDiagnostics(desktop ? invoke : null);
if (desktop && !location.hash.startsWith("#settings")) invoke("apply_window_vibrancy").catch(() => {});

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ErrorScreen diagnostics={diagnostics}>
        <App />
      </ErrorScreen>
    </StrictMode>,
  );
}
