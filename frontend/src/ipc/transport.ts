// The page side of the shell's IPC transport (docs/ipc.md): the object the shell injects as
// window.__CARVIX_IPC__, and a stand-in for tests and for pages opened outside the shell.

export interface Transport {
  key: string;
  post(text: string): Promise<unknown>;
  attach(sink: (kind: string, data: unknown) => void): void;
}

declare global {
  interface Window {
    __CARVIX_IPC__?: Transport;
  }
}

let override: Transport | null = null;

// The shell's transport, or null outside the shell.
export function transport(): Transport | null {
  if (override) return override;
  return typeof window !== "undefined" && window.__CARVIX_IPC__ ? window.__CARVIX_IPC__ : null;
}

// Tests put a fake transport in place; null restores the real one.
export function setTransportForTests(fake: Transport | null): void {
  override = fake;
}
