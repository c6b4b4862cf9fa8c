import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { build, type Plugin } from "vite";
import { defineConfig } from "vitest/config";

const uiRoot = fileURLToPath(new URL("./ui", import.meta.url));
const outDir = fileURLToPath(new URL("./dist", import.meta.url));

/**
 * The shell scripts the programs give the page (the window's document-start script and the bridge's
 * shell and worker), each bundled on its own as a classic script (IIFE) into shell/ beside the page's
 * files, after the page is built: the programs embed them with the page's files.
 */
const shellScripts: Record<string, string> = {
  "window-shell": "shell/windowShell.ts",
  "bridge-shell": "shell/bridgeShell.ts",
};

function shellScriptsBuild(): Plugin {
  let pageOutDir = outDir;
  return {
    name: "kivo-shell-scripts",
    apply: "build",
    configResolved(config) {
      pageOutDir = config.build.outDir;
    },
    async closeBundle() {
      for (const [name, entry] of Object.entries(shellScripts)) {
        await build({
          configFile: false,
          root: uiRoot,
          logLevel: "warn",
          build: {
            outDir: `${pageOutDir}/shell`,
            emptyOutDir: false,
            copyPublicDir: false,
            minify: false,
            lib: {
              entry: `${uiRoot}/${entry}`,
              formats: ["iife"],
              name: name.replace("-", "_"),
              fileName: () => `${name}.js`,
            },
            // Strict inside the function, as every module is.
            rolldownOptions: { output: { intro: '"use strict";' } },
          },
        });
      }
    },
  };
}

export default defineConfig({
  root: uiRoot,
  base: "/",
  // Keep Vite's cache out of ui/, whose files the native build watches.
  cacheDir: fileURLToPath(new URL("./node_modules/.vite", import.meta.url)),
  plugins: [react(), tailwindcss(), shellScriptsBuild()],
  build: {
    outDir,
    emptyOutDir: true,
    // The window serves every file from its own scheme; keep assets as files (no data: URLs) so the
    // Content-Security-Policy stays strict.
    assetsInlineLimit: 0,
  },
  test: {
    // A deadline, not a speed check: on a loaded machine a view's first render can take seconds.
    testTimeout: 30_000,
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
