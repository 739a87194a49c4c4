// invoke: calls a back-end command by name with one object of camelCase arguments. The promise
// resolves with the command's value, or rejects with its English error text (a string).
import { attachReceiver } from "./receiver";
import { transport } from "./transport";

export type InvokeArgs = Record<string, unknown>;

export class IpcUnavailableError extends Error {
  constructor() {
    super("the carvix shell is not available");
  }
}

export async function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  const ipc = transport();
  if (!ipc) throw new IpcUnavailableError();
  attachReceiver();
  const text = await ipc.post(JSON.stringify({ cmd, args, key: ipc.key }));
  const answer = JSON.parse(String(text)) as { ok?: T; err?: string };
  if ("err" in answer) throw answer.err;
  return answer.ok as T;
}
