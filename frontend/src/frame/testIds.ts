// Predictable ids for the frame's tests: "id1", "id2", …
import type { IdSource } from "./model";

export function counterIds(): IdSource {
  let n = 0;
  return () => "id" + ++n;
}
