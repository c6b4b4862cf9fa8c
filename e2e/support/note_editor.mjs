// The note editor in a page: its text box, its text and selection, and a selection made with keys.

/** The editor's text box (CodeMirror's content element, named "Note text"). */
export const noteEditorOf = (page) => page.getByRole('textbox', { name: 'Note text', exact: true });

/** The text shown in the editor: its drawn lines joined by line feeds (short notes are drawn whole). */
export const noteTextOf = (page) =>
  noteEditorOf(page).evaluate((content) =>
    Array.from(content.querySelectorAll(':scope > .cm-line'), (line) => line.textContent).join('\n'),
  );

/** The text selected in the page. */
export const selectedTextOf = (page) => page.evaluate(() => String(window.getSelection() ?? ''));

/** Selects characters `start` to `end` of the first line with the keyboard. */
export async function selectInFirstLine(page, start, end) {
  await noteEditorOf(page).focus();
  await page.keyboard.press('Control+Home');
  for (let index = 0; index < start; index += 1) await page.keyboard.press('ArrowRight');
  for (let index = start; index < end; index += 1) await page.keyboard.press('Shift+ArrowRight');
}
