// Channel: a page-side receiver passed to a command as an argument; the back-end sends it
// messages in order. It crosses IPC as {"__carvixChannel": id}.
import { addChannelHandler, attachReceiver, removeChannelHandler } from "./receiver";

let nextChannelId = 1;

export class Channel<T = unknown> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage: (message: T) => void = () => {}) {
    this.id = nextChannelId++;
    this.onmessage = onmessage;
    attachReceiver();
    addChannelHandler(this.id, (message) => this.onmessage(message as T));
  }

  // Stops delivery to this channel; later messages are dropped.
  close(): void {
    removeChannelHandler(this.id);
  }

  toJSON(): { __carvixChannel: number } {
    return { __carvixChannel: this.id };
  }
}
