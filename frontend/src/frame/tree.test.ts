import { describe, expect, it } from "vitest";
import { type Pane, type PaneNode, leaf } from "./model";
import { closePane, dragDivider, neighbourPane, panes, splitPane } from "./tree";
import { counterIds } from "./testIds";
import { layoutTree } from "./layout";

const pane = (id: string): Pane => ({ id, title: id });

function sizesOf(node: PaneNode): number[] {
  return node.kind === "split" ? node.sizes.map((s) => Math.round(s * 10) / 10) : [100];
}

describe("split and close", () => {
  it("follows 50/50 → 50/25/25 → close the middle → 66.7/33.3", () => {
    const ids = counterIds();
    let tree: PaneNode = leaf(pane("a"));
    tree = splitPane(tree, "a", "vertical", pane("b"), ids);
    expect(sizesOf(tree)).toEqual([50, 50]);
    tree = splitPane(tree, "b", "vertical", pane("c"), ids);
    expect(panes(tree).map((p) => p.id)).toEqual(["a", "b", "c"]);
    expect(sizesOf(tree)).toEqual([50, 25, 25]);
    const { tree: after, nextActiveId } = closePane(tree, "b");
    expect(sizesOf(after!)).toEqual([66.7, 33.3]);
    expect(nextActiveId).toBe("c");
  });

  it("nests a split of the other direction and collapses it again on close", () => {
    const ids = counterIds();
    let tree: PaneNode = splitPane(leaf(pane("a")), "a", "vertical", pane("b"), ids);
    tree = splitPane(tree, "b", "horizontal", pane("c"), ids);
    expect(tree.kind === "split" && tree.sizes).toEqual([50, 50]);
    const right = tree.kind === "split" ? tree.children[1]! : tree;
    expect(right.kind === "split" && [right.direction, right.sizes]).toEqual(["horizontal", [50, 50]]);

    const { tree: after, nextActiveId } = closePane(tree, "c");
    expect(after).toEqual({ ...tree, children: [leaf(pane("a")), leaf(pane("b"))] });
    expect(nextActiveId).toBe("b");
  });

  it("activates the first pane of the sibling at the removed place, else the last sibling", () => {
    const ids = counterIds();
    let tree: PaneNode = splitPane(leaf(pane("a")), "a", "vertical", pane("b"), ids);
    tree = splitPane(tree, "b", "vertical", pane("c"), ids);
    tree = splitPane(tree, "c", "horizontal", pane("d"), ids);
    expect(closePane(tree, "a").nextActiveId).toBe("b");
    expect(closePane(tree, "b").nextActiveId).toBe("c");
    expect(closePane(tree, "d").nextActiveId).toBe("c");
  });

  it("closing the only pane leaves no tree", () => {
    expect(closePane(leaf(pane("a")), "a").tree).toBeNull();
  });
});

describe("neighbour focus", () => {
  // a | (b over c)
  const ids = counterIds();
  let tree: PaneNode = splitPane(leaf(pane("a")), "a", "vertical", pane("b"), ids);
  tree = splitPane(tree, "b", "horizontal", pane("c"), ids);

  it.each([
    ["a", "right", "b"],
    ["c", "left", "a"],
    ["b", "down", "c"],
    ["c", "up", "b"],
    ["a", "left", null],
    ["a", "down", null],
    ["b", "right", null],
  ] as const)("from %s going %s gives %s", (from, dir, want) => {
    expect(neighbourPane(tree, from, dir)).toBe(want);
  });
});

describe("divider drag", () => {
  it("changes only the two neighbours and keeps a minimum", () => {
    const ids = counterIds();
    let tree: PaneNode = splitPane(leaf(pane("a")), "a", "vertical", pane("b"), ids);
    tree = splitPane(tree, "b", "vertical", pane("c"), ids);
    const id = tree.kind === "split" ? tree.id : "";
    expect(sizesOf(dragDivider(tree, id, 0, 10))).toEqual([60, 15, 25]);
    expect(sizesOf(dragDivider(tree, id, 1, -100))).toEqual([50, 5, 45]);
  });
});

describe("layout", () => {
  it("divides each split's rectangle by its sizes", () => {
    const ids = counterIds();
    let tree: PaneNode = splitPane(leaf(pane("a")), "a", "vertical", pane("b"), ids);
    tree = splitPane(tree, "b", "horizontal", pane("c"), ids);
    const { panes: rects, dividers } = layoutTree(tree);
    expect(Object.fromEntries(rects)).toEqual({
      a: { x: 0, y: 0, w: 50, h: 100 },
      b: { x: 50, y: 0, w: 50, h: 50 },
      c: { x: 50, y: 50, w: 50, h: 50 },
    });
    expect(dividers.map((d) => [d.vertical, d.x, d.y, d.span])).toEqual([
      [true, 50, 0, 100],
      [false, 50, 50, 100],
    ]);
  });
});
