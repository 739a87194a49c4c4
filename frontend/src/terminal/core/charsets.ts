// Character sets selectable for G0/G1: "B" is ASCII (no mapping), "0" the DEC line-drawing set.

const LINE_DRAWING_FROM = "jklmnqtuvwxafgoprs`~";
const LINE_DRAWING_TO = "┘┐┌└┼─├┤┴┬│▒°±⎺⎻⎼⎽◆·";

/** Code point mapping of the line-drawing set, indexed by ASCII code (0 = unchanged). */
export const LINE_DRAWING = new Uint32Array(128);
for (let i = 0; i < LINE_DRAWING_FROM.length; i++) {
  LINE_DRAWING[LINE_DRAWING_FROM.charCodeAt(i)] = LINE_DRAWING_TO.codePointAt(i)!;
}
