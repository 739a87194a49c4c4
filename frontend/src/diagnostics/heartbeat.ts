// The renderer heartbeat: every 1000 ms a tick reports main-thread stalls, checks that the app
// root is painted and sends application_heartbeat with the changed breadcrumbs and the hidden flag.
import type { Diagnostics } from "./diagnostics";

export const HEARTBEAT_INTERVAL_MS = 1000;
export const STALL_MIN_MS = 2000;
export const STALL_MAX_MS = 30000;
export const BLANK_TICKS = 2;

export interface PageProbe {
  hidden: () => boolean;
  // The app root's child count and size; null when there is no root element.
  root: () => { children: number; width: number; height: number } | null;
  url: () => string;
}

export const documentProbe: PageProbe = {
  hidden: () => document.hidden,
  root: () => {
    const root = document.getElementById("root");
    if (!root) return null;
    const rect = root.getBoundingClientRect();
    return { children: root.childElementCount, width: rect.width, height: rect.height };
  },
  url: () => location.href,
};

export class Heartbeat {
  private lastTick: number;
  private blankTicks = 0;
  private blankReported = false;
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(
    private readonly diagnostics: Diagnostics,
    private readonly probe: PageProbe = documentProbe,
    private readonly now: () => number = Date.now,
  ) {
    this.lastTick = now();
  }

  start(): void {
    if (this.timer) return;
    this.lastTick = this.now();
    this.timer = setInterval(() => this.tick(), HEARTBEAT_INTERVAL_MS);
  }

  stop(): void {
    if (this.timer) clearInterval(this.timer);
    this.timer = null;
  }

  tick(): void {
    const now = this.now();
    const lateness = now - this.lastTick - HEARTBEAT_INTERVAL_MS;
    this.lastTick = now;
    if (lateness > STALL_MIN_MS && lateness < STALL_MAX_MS && !this.probe.hidden()) {
      this.diagnostics.record("warn", "renderer.stall", `Main thread blocked for ${Math.round(lateness)}ms`);
    }
    this.checkBlank();
    this.send();
  }

  send(): void {
    if (!this.diagnostics.hasDesktop()) return;
    const args: Record<string, unknown> = { hidden: this.probe.hidden() };
    const breadcrumbs = this.diagnostics.takeChangedBreadcrumbs();
    if (breadcrumbs) args.breadcrumbs = breadcrumbs;
    this.diagnostics.callBackend("application_heartbeat", args).catch(() => {});
  }

  private checkBlank(): void {
    const root = this.probe.root() ?? { children: 0, width: 0, height: 0 };
    const blank = root.children === 0 || (root.width === 0 && root.height === 0);
    if (!blank) {
      if (this.blankReported) this.diagnostics.record("warn", "renderer.blank", "Window painted again");
      this.blankReported = false;
      this.blankTicks = 0;
      return;
    }
    this.blankTicks += 1;
    if (this.blankTicks >= BLANK_TICKS && !this.blankReported) {
      this.blankReported = true;
      const why = root.children === 0 ? "App root has no children" : "App root has zero size";
      this.diagnostics.crash(
        "renderer.blank",
        `${why} — window is blank`,
        `children=${root.children} size=${root.width}x${root.height} url=${this.probe.url()}`,
      );
    }
  }
}
