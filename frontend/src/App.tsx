// The application frame. Empty until the tab and pane views exist.
export function App() {
  return <div className="h-screen w-screen bg-neutral-900 text-neutral-100" data-testid="app-frame" />;
}
