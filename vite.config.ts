import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vitest/config";

const uiRoot = fileURLToPath(new URL("./ui", import.meta.url));
const outDir = fileURLToPath(new URL("./dist", import.meta.url));

export default defineConfig({
  root: uiRoot,
  base: "/",
  // Keep Vite's cache out of ui/, whose files the native build watches.
  cacheDir: fileURLToPath(new URL("./node_modules/.vite", import.meta.url)),
  plugins: [react(), tailwindcss()],
  build: {
    outDir,
    emptyOutDir: true,
    // The window serves every file from its own scheme; keep assets as files (no data: URLs) so the
    // Content-Security-Policy stays strict.
    assetsInlineLimit: 0,
  },
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: "unit",
          root: uiRoot,
          include: ["**/*.test.ts"],
          environment: "node",
          setupFiles: ["./test-setup.ts"],
        },
      },
      {
        extends: true,
        test: {
          name: "dom",
          root: uiRoot,
          include: ["**/*.test.tsx"],
          environment: "jsdom",
          setupFiles: ["./test-setup.ts", "./test-setup-dom.ts"],
        },
      },
    ],
  },
});
