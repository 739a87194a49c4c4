// The page's client of the shell's IPC: invoke, events and channels. Also offered as
// window.__CARVIX__ for end-to-end tests that call commands from a WebDriver script.
import { Channel } from "./channel";
import { emit, emitTo, listen } from "./events";
import { invoke } from "./invoke";

export { Channel } from "./channel";
export { emit, emitTo, listen, type Unlisten } from "./events";
export { invoke, IpcUnavailableError, type InvokeArgs } from "./invoke";

declare global {
  interface Window {
    __CARVIX__?: { invoke: typeof invoke; listen: typeof listen; emit: typeof emit; emitTo: typeof emitTo; Channel: typeof Channel };
  }
}

export function exposeIpcGlobal(): void {
  if (typeof window === "undefined") return;
  Object.defineProperty(window, "__CARVIX__", {
    value: Object.freeze({ invoke, listen, emit, emitTo, Channel }),
    configurable: false,
    writable: false,
  });
}
