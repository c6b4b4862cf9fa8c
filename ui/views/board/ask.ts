/** The page's confirmation dialog; the desktop window answers it asynchronously, so it is awaited. */
export function ask(question: string): Promise<boolean> {
  return Promise.resolve(window.confirm(question) as boolean | Promise<boolean>);
}
