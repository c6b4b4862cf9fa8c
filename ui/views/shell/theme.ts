/** Sets or removes the "dark" class on the root element; every view styles itself from it. */
export function applyThemeClass(theme: string | undefined, root: HTMLElement = document.documentElement): void {
  root.classList.toggle("dark", theme === "dark");
}
