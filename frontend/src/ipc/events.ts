// Application events: listen (returns an unlisten function), emit to every window, emit to one.
import { invoke } from "./invoke";
import { addEventHandler, attachReceiver, removeEventHandler } from "./receiver";

export type Unlisten = () => Promise<void>;

let nextHandlerId = 1;

export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const id = nextHandlerId++;
  attachReceiver();
  addEventHandler(event, id, handler as (payload: unknown) => void);
  try {
    await invoke("plugin:event|listen", { event, handler: id });
  } catch (error) {
    removeEventHandler(event, id);
    throw error;
  }
  return async () => {
    if (removeEventHandler(event, id)) await invoke("plugin:event|unlisten", { event, eventId: id });
  };
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}

export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit_to", { target, event, payload: payload ?? null });
}
