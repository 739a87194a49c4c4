// What the shell pushes into the page: events ({event, payload}) and channel batches
// ([[channelId, message], ...]), routed to the registered listeners and channels.
import { transport } from "./transport";

type EventHandler = (payload: unknown) => void;

const eventHandlers = new Map<string, Map<number, EventHandler>>();
const channelHandlers = new Map<number, (message: unknown) => void>();
let attachedTo: unknown = null;


function receive(kind: string, data: unknown): void {
  if (kind === "event") {
    const { event, payload } = data as { event: string; payload: unknown };
    for (const handler of [...(eventHandlers.get(event)?.values() ?? [])]) handler(payload);
  } else if (kind === "channel") {
    for (const [id, message] of data as [number, unknown][]) channelHandlers.get(id)?.(message);
  }
}

// Connects the receiver to the current transport once.
export function attachReceiver(): void {
  const ipc = transport();
  if (!ipc || attachedTo === ipc) return;
  attachedTo = ipc;
  ipc.attach(receive);
}

export function addEventHandler(event: string, id: number, handler: EventHandler): void {
  let handlers = eventHandlers.get(event);
  if (!handlers) eventHandlers.set(event, (handlers = new Map()));
  handlers.set(id, handler);
}

export function removeEventHandler(event: string, id: number): boolean {
  const handlers = eventHandlers.get(event);
  if (!handlers?.delete(id)) return false;
  if (handlers.size === 0) eventHandlers.delete(event);
  return true;
}

export function addChannelHandler(id: number, handler: (message: unknown) => void): void {
  channelHandlers.set(id, handler);
}

export function removeChannelHandler(id: number): void {
  channelHandlers.delete(id);
}

// Tests start from a clean receiver.
export function resetReceiverForTests(): void {
  eventHandlers.clear();
  channelHandlers.clear();
  attachedTo = null;
}
