// The panes mounted in this page, by pane id, with what the frame asks of a running pane: whether
// a command runs in it, its screen text, clearing and focusing it. Owned by the page's event loop.

export interface LivePane {
  /** A command started at the prompt and has not finished. */
  running(): boolean;
  /** Scrollback and screen as text. */
  text(): string;
  /** The rows now on view, top to bottom, each with trailing blanks trimmed. */
  visibleRows?(): string[];
  clear(): void;
  focus(): void;
}

const live = new Map<string, LivePane>();

/** Registers a mounted pane; the returned function removes it again. */
export function registerPane(id: string, pane: LivePane): () => void {
  live.set(id, pane);
  return () => {
    if (live.get(id) === pane) live.delete(id);
  };
}

export function livePane(id: string): LivePane | undefined {
  return live.get(id);
}

export function livePaneIds(): string[] {
  return [...live.keys()];
}

/** Every mounted pane's text, in mounting order. */
export function paneTexts(): string[] {
  return [...live.values()].map((p) => p.text());
}
