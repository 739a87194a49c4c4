// Rules of one tab's pane tree: split, close, neighbour focus and divider drags. Pure functions
// over immutable nodes; a function that finds nothing to change returns its input unchanged.
import { type Direction, type IdSource, type Pane, type PaneNode, type SplitNode, leaf } from "./model";

export type FocusDirection = "left" | "right" | "up" | "down";

/** Panes in tree order (depth first, children left to right / top to bottom). */
export function panes(node: PaneNode): Pane[] {
  if (node.kind === "leaf") return [node.pane];
  return node.children.flatMap(panes);
}

export function firstPane(node: PaneNode): Pane {
  return node.kind === "leaf" ? node.pane : firstPane(node.children[0]!);
}

export function findPane(node: PaneNode, paneId: string): Pane | undefined {
  return panes(node).find((p) => p.id === paneId);
}

/** The splits from the root down to the pane's leaf, each with the index of the branch taken. */
function pathTo(node: PaneNode, paneId: string): { split: SplitNode; index: number }[] | null {
  if (node.kind === "leaf") return node.pane.id === paneId ? [] : null;
  for (let i = 0; i < node.children.length; i++) {
    const rest = pathTo(node.children[i]!, paneId);
    if (rest) return [{ split: node, index: i }, ...rest];
  }
  return null;
}

/** The tree with `target` replaced by `next`; untouched branches keep their objects. */
function replaceNode(node: PaneNode, target: PaneNode, next: PaneNode): PaneNode {
  if (node === target) return next;
  if (node.kind === "leaf") return node;
  let changed = false;
  const children = node.children.map((c) => {
    const r = replaceNode(c, target, next);
    if (r !== c) changed = true;
    return r;
  });
  return changed ? { ...node, children } : node;
}

/**
 * Splits the pane: inside a parent split of the same direction the new pane goes right after it
 * and the two share its former size; otherwise the leaf becomes a 50/50 split of the two.
 */
export function splitPane(
  root: PaneNode,
  paneId: string,
  direction: Direction,
  newPane: Pane,
  ids: IdSource,
): PaneNode {
  const path = pathTo(root, paneId);
  if (!path) return root;
  const parent = path[path.length - 1];
  if (parent && parent.split.direction === direction) {
    const { split, index } = parent;
    const half = split.sizes[index]! / 2;
    const children = [...split.children];
    children.splice(index + 1, 0, leaf(newPane));
    const sizes = [...split.sizes];
    sizes.splice(index, 1, half, half);
    return replaceNode(root, split, { ...split, children, sizes });
  }
  const own = parent ? parent.split.children[parent.index]! : root;
  const split: SplitNode = {
    kind: "split",
    id: ids(),
    direction,
    children: [own, leaf(newPane)],
    sizes: [50, 50],
  };
  return replaceNode(root, own, split);
}

export interface CloseResult {
  /** The remaining tree, or null when the closed pane was the only one. */
  tree: PaneNode | null;
  /** The pane that becomes active (the first of the sibling now at the removed position). */
  nextActiveId: string | null;
}

/**
 * Removes the pane's leaf. Its parent's other sizes grow in proportion to their sizes; a split
 * left with one child is replaced by that child.
 */
export function closePane(root: PaneNode, paneId: string): CloseResult {
  const path = pathTo(root, paneId);
  if (!path) return { tree: root, nextActiveId: null };
  if (path.length === 0) return { tree: null, nextActiveId: null };
  const { split, index } = path[path.length - 1]!;
  const children = split.children.filter((_, i) => i !== index);
  const kept = split.sizes.filter((_, i) => i !== index);
  const rest = kept.reduce((a, b) => a + b, 0);
  const sizes = rest > 0 ? kept.map((s) => (s * 100) / rest) : kept.map(() => 100 / kept.length);
  const sibling = children[Math.min(index, children.length - 1)]!;
  const next: PaneNode = children.length === 1 ? children[0]! : { ...split, children, sizes };
  return { tree: replaceNode(root, split, next), nextActiveId: firstPane(sibling).id };
}

/**
 * The pane focus moves to: left/right look at vertical splits, up/down at horizontal ones; the
 * nearest such split above the pane with a sibling on that side gives that sibling's first pane.
 */
export function neighbourPane(root: PaneNode, paneId: string, dir: FocusDirection): string | null {
  const path = pathTo(root, paneId);
  if (!path) return null;
  const wanted: Direction = dir === "left" || dir === "right" ? "vertical" : "horizontal";
  const step = dir === "left" || dir === "up" ? -1 : 1;
  for (let i = path.length - 1; i >= 0; i--) {
    const { split, index } = path[i]!;
    if (split.direction !== wanted) continue;
    const sibling = split.children[index + step];
    if (sibling) return firstPane(sibling).id;
  }
  return null;
}

/**
 * Moves the divider after child `index` of the split by `delta` percent, changing only the two
 * neighbours' sizes; each keeps at least `min` percent.
 */
export function dragDivider(root: PaneNode, splitId: string, index: number, delta: number, min = 5): PaneNode {
  const split = findSplit(root, splitId);
  if (!split || index < 0 || index + 1 >= split.sizes.length || !Number.isFinite(delta)) return root;
  const a = split.sizes[index]!;
  const b = split.sizes[index + 1]!;
  const d = Math.max(min - a, Math.min(b - min, delta));
  if (d === 0 || a + b < 2 * min) return root;
  const sizes = [...split.sizes];
  sizes[index] = a + d;
  sizes[index + 1] = b - d;
  return replaceNode(root, split, { ...split, sizes });
}

function findSplit(node: PaneNode, id: string): SplitNode | undefined {
  if (node.kind === "leaf") return undefined;
  if (node.id === id) return node;
  for (const c of node.children) {
    const s = findSplit(c, id);
    if (s) return s;
  }
  return undefined;
}

/** Applies `change` to every pane; unchanged panes keep their objects. */
export function mapPanes(node: PaneNode, change: (p: Pane) => Pane): PaneNode {
  if (node.kind === "leaf") {
    const p = change(node.pane);
    return p === node.pane ? node : leaf(p);
  }
  let changed = false;
  const children = node.children.map((c) => {
    const r = mapPanes(c, change);
    if (r !== c) changed = true;
    return r;
  });
  return changed ? { ...node, children } : node;
}

/** A copy of the tree with new pane and split ids. */
export function cloneTree(node: PaneNode, ids: IdSource): PaneNode {
  if (node.kind === "leaf") return leaf({ ...node.pane, id: ids() });
  return { ...node, id: ids(), children: node.children.map((c) => cloneTree(c, ids)), sizes: [...node.sizes] };
}
