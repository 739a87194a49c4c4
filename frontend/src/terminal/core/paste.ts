// Pasted text to the bytes sent to the program: line breaks as CR, control characters other than
// tab, CR and LF removed (so a paste cannot end bracketed paste early or inject escape sequences),
// framed by ESC [200~ ... ESC [201~ when the program asked for bracketed paste.

import { encodeUtf8 } from "./utf8";

/** Text with C0 controls (except tab, CR, LF), DEL and C1 controls removed. */
export function stripPasteControls(text: string): string {
  // eslint-disable-next-line no-control-regex
  return text.replace(/[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f]/g, "");
}

export function encodePaste(text: string, bracketed: boolean): Uint8Array {
  const body = stripPasteControls(text).replace(/\r\n/g, "\n").replace(/\n/g, "\r");
  return encodeUtf8(bracketed ? "\x1b[200~" + body + "\x1b[201~" : body);
}
