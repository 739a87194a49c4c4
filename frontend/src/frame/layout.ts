// Where each pane and divider of a tab sits: a split divides its rectangle by its percentages
// along its direction. Rectangles are in percent of the tab's area.
import type { PaneNode } from "./model";

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface DividerRect extends Rect {
  splitId: string;
  /** The divider lies after child `index`. */
  index: number;
  vertical: boolean;
  /** The split's extent along its direction, in percent of the tab's area. */
  span: number;
}

export interface TabLayout {
  panes: Map<string, Rect>;
  dividers: DividerRect[];
}

export function layoutTree(root: PaneNode): TabLayout {
  const out: TabLayout = { panes: new Map(), dividers: [] };
  const place = (node: PaneNode, r: Rect) => {
    if (node.kind === "leaf") {
      out.panes.set(node.pane.id, r);
      return;
    }
    const vertical = node.direction === "vertical";
    const span = vertical ? r.w : r.h;
    let at = vertical ? r.x : r.y;
    node.children.forEach((child, i) => {
      const size = (span * (node.sizes[i] ?? 0)) / 100;
      place(child, vertical ? { x: at, y: r.y, w: size, h: r.h } : { x: r.x, y: at, w: r.w, h: size });
      at += size;
      if (i < node.children.length - 1) {
        out.dividers.push({
          splitId: node.id,
          index: i,
          vertical,
          span,
          ...(vertical ? { x: at, y: r.y, w: 0, h: r.h } : { x: r.x, y: at, w: r.w, h: 0 }),
        });
      }
    });
  };
  place(root, { x: 0, y: 0, w: 100, h: 100 });
  return out;
}
