// Hands a text to the web view as a file download.

/**
 * Wraps the text in a blob of the media type, clicks a temporary hidden link to a temporary object
 * address with the file name as its download name, removes the link and releases the address.
 */
export function downloadText(fileName: string, text: string, mediaType = 'text/plain;charset=utf-8'): void {
  const blob = new Blob([text], { type: mediaType });
  const address = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = address;
  link.download = fileName;
  link.hidden = true;
  link.rel = 'noopener';
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    URL.revokeObjectURL(address);
  }
}
