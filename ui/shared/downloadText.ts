// Hands a text to the web view as a file download (board export, note downloads, backups).

const PLAIN_TEXT_TYPE = "text/plain;charset=utf-8";

/**
 * Wraps the text in a blob of the media type, clicks a temporary hidden link to it whose download
 * name is `fileName`, removes the link and releases the blob's address. The address is released on
 * the next task rather than synchronously, so that a web view that starts the download
 * asynchronously still finds the blob.
 */
export function downloadText(fileName: string, text: string, mediaType: string = PLAIN_TEXT_TYPE): void {
  const url = URL.createObjectURL(new Blob([text], { type: mediaType }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.hidden = true;
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
}
