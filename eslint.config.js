// Lints the interface: TypeScript's recommended rules and React's rules of hooks.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist/**", "build*/**", "node_modules/**"] },
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
  {
    files: ["ui/**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "warn",
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", varsIgnorePattern: "^_" }],
    },
  },
  {
    // Product modules never reach test code: the test runner and the test helpers (in testing/
    // folders) are for tests, the test set-up files and the helpers themselves.
    files: ["ui/**/*.{ts,tsx}"],
    ignores: ["ui/**/*.test.{ts,tsx}", "ui/**/testing/**", "ui/test-setup*.ts"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            { group: ["vitest", "vitest/*", "@testing-library/*", "fake-indexeddb", "fake-indexeddb/*"], message: "Test packages are for tests only." },
            { group: ["**/testing/*", "**/testing"], message: "Test helpers are for tests only." },
          ],
        },
      ],
    },
  },
);
