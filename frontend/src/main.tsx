// Page entry: mounts the application frame into #root.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { exposeIpcGlobal } from "./ipc";
import "./fonts";
import "./index.css";

exposeIpcGlobal();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
