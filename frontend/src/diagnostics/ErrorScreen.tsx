// The safe fallback shown when the page's view tree fails: records a crash and offers a reload
// instead of leaving a blank window.
import { Component, type ErrorInfo, type ReactNode } from "react";
import type { Diagnostics } from "./diagnostics";

interface Props {
  diagnostics: Diagnostics | null;
  children: ReactNode;
  reload?: () => void;
}

interface State {
  error: Error | null;
}

export class ErrorScreen extends Component<Props, State> {
  state: State = { error: null };

  static getDerivedStateFromError(error: unknown): State {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    const message = error instanceof Error ? error.message : String(error);
    this.props.diagnostics?.crash("react.render", message, {
      error: error instanceof Error ? (error.stack ?? error.message) : String(error),
      componentStack: info.componentStack,
    });
  }

  render(): ReactNode {
    if (!this.state.error) return this.props.children;
    const reload = this.props.reload ?? (() => location.reload());
    return (
      <div role="alert" className="flex h-screen w-screen flex-col items-center justify-center gap-3 bg-neutral-900 p-8 text-neutral-100">
        <h1 className="text-lg font-semibold">carvix ran into a problem</h1>
        <p className="text-sm text-neutral-300">The app stayed in a safe fallback state instead of leaving a blank window.</p>
        <pre className="max-w-full overflow-auto rounded bg-neutral-800 p-3 text-xs">{this.state.error.message}</pre>
        <button type="button" className="rounded bg-neutral-700 px-3 py-1 text-sm hover:bg-neutral-600" onClick={reload}>
          Reload carvix
        </button>
        <p className="text-xs text-neutral-400">A local diagnostic entry was saved for troubleshooting.</p>
      </div>
    );
  }
}
