// Front-end build: one page, one stylesheet, hashed scripts and fonts under /assets, output in dist/
// for embedding. Published libraries get chunks of their own so the page can preload them.
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// Library chunks by kind: the view library, the headless UI kit, the icon set, the markdown renderer.
const libraryChunks: { name: string; test: RegExp }[] = [
  { name: "react", test: /[\\/]node_modules[\\/](react|react-dom|scheduler)[\\/]/ },
  { name: "ui", test: /[\\/]node_modules[\\/](@radix-ui|@headlessui|@floating-ui|radix-ui)[\\/]/ },
  { name: "icons", test: /[\\/]node_modules[\\/]lucide-react[\\/]/ },
  {
    name: "markdown",
    test: /[\\/]node_modules[\\/](react-markdown|remark-[^\\/]+|micromark[^\\/]*|mdast-[^\\/]+|unist-[^\\/]+|hast-[^\\/]+|unified|vfile[^\\/]*|property-information|space-separated-tokens|comma-separated-tokens|decode-named-character-reference|character-entities[^\\/]*|trim-lines|bail|devlop|is-plain-obj|trough|ccount|escape-string-regexp|markdown-table|longest-streak|zwitch|html-url-attributes|estree-util-[^\\/]+|style-to-[^\\/]+|inline-style-parser)[\\/]/,
  },
];

export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        codeSplitting: { groups: libraryChunks.map((chunk) => ({ ...chunk, priority: 10 })) },
      },
    },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
