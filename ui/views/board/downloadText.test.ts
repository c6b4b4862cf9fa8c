// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { downloadText } from './downloadText';

describe('downloadText', () => {
  afterEach(() => vi.restoreAllMocks());

  it.each([
    ['the default media type', undefined, 'text/plain;charset=utf-8'],
    ['a given media type', 'text/markdown;charset=utf-8', 'text/markdown;charset=utf-8'],
  ])('clicks a hidden temporary link to a blob of %s, then removes it and releases the address', async (_n, given, type) => {
    const blobs: Blob[] = [];
    const released: string[] = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      blobs.push(blob);
      return 'blob:test/1';
    });
    URL.revokeObjectURL = vi.fn((address: string) => {
      released.push(address);
    });
    const clicks: { download: string; href: string; hidden: boolean; attached: boolean; released: number }[] = [];
    const onClick = (event: MouseEvent) => {
      const link = event.target as HTMLAnchorElement;
      clicks.push({
        download: link.download,
        href: link.getAttribute('href') ?? '',
        hidden: link.hidden,
        attached: document.body.contains(link),
        released: released.length,
      });
      event.preventDefault();
    };
    document.addEventListener('click', onClick);
    try {
      downloadText('board.md', 'Línea\n', given);
    } finally {
      document.removeEventListener('click', onClick);
    }
    expect(clicks).toEqual([{ download: 'board.md', href: 'blob:test/1', hidden: true, attached: true, released: 0 }]);
    expect(document.querySelectorAll('a')).toHaveLength(0);
    expect(released).toEqual(['blob:test/1']);
    expect(blobs[0].type).toBe(type);
    expect(await blobs[0].text()).toBe('Línea\n');
  });
});
