/** Width of the file context menu in pixels. */
export const CONTEXT_MENU_WIDTH = 176;

/**
 * Where the context menu opens: at the pointer, with its left edge kept between 8 px and the
 * window width minus 190 px and its top between 8 px and the window height minus 100 px.
 */
export function placeContextMenu(
  x: number,
  y: number,
  windowWidth: number,
  windowHeight: number,
): { left: number; top: number } {
  return {
    left: Math.max(8, Math.min(x, windowWidth - 190)),
    top: Math.max(8, Math.min(y, windowHeight - 100)),
  };
}
