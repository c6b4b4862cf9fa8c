// The benchmarks' large Workspace, written as files: 3,650 daily notes up to today, 10,000 documents in
// 500 folders; the two newest daily notes can hold 1 MiB of Markdown each. Shared by the benchmarks
// that drive the interface (Chromium through the bridge, and the real window).
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

export const NOTES = 3650;
export const DOCUMENTS = 10000;
export const FOLDERS = 500;

const pad = (value, width = 2) => String(value).padStart(width, '0');
export const dateKey = (date) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
export const dailyPath = (key) => `Daily/${key.slice(0, 4)}/${key.slice(5, 7)}/${key}.md`;

export function percentile(values, fraction) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(fraction * sorted.length))];
}
export const figures = (values) =>
  `p50 ${percentile(values, 0.5).toFixed(1)} ms, p95 ${percentile(values, 0.95).toFixed(1)} ms (n=${values.length})`;

/** The date keys of `count` days ending today, oldest first. */
export function datesUpToToday(count = NOTES) {
  const today = new Date();
  const dates = [];
  for (let back = count - 1; back >= 0; back -= 1)
    dates.push(dateKey(new Date(today.getFullYear(), today.getMonth(), today.getDate() - back, 12)));
  return dates;
}

/** Markdown of about `bytes` bytes: checklist items and wiki links among ordinary lines. */
export function markdownNote(title, bytes = 1024 * 1024) {
  const lines = [`# ${title}`, ''];
  const items = Math.max(1, Math.floor((2000 * bytes) / (1024 * 1024)));
  for (let index = 0; index < items; index += 1) {
    lines.push(`- [${index % 3 === 0 ? 'x' : ' '}] Task ${index} for the week, with enough words to be realistic`);
    if (index % 4 === 0) lines.push(`See [[Projects/Topic ${index / 4}]] for the background of item ${index}.`);
  }
  let text = lines.join('\n') + '\n';
  const filler = 'Plain paragraph text that fills the note up to its size with ordinary words.\n';
  while (text.length < bytes) text += filler;
  return text.slice(0, bytes);
}

export function writeFile(root, relative, text) {
  const file = path.join(root, relative);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, text);
}

/**
 * Writes the corpus into the Workspace folder `root`. `noteText(key, index)` may answer the text of a
 * daily note (undefined: a short ordinary note).
 */
export function writeCorpus(root, dates, noteText = () => undefined) {
  dates.forEach((key, index) => {
    const text = noteText(key, index) ?? `# ${key}\n\n- [ ] Something for ${key}\n\nNotes of the day ${index}.\n`;
    writeFile(root, dailyPath(key), text);
  });
  const tops = ['Notes', 'Areas', 'Projects'];
  for (let index = 0; index < DOCUMENTS; index += 1) {
    const folder = index % FOLDERS;
    const relative = `${tops[folder % 3]}/Group ${Math.floor(folder / 25)}/Folder ${folder}/Document ${index}.${index % 10 === 0 ? 'txt' : 'md'}`;
    writeFile(root, relative, `# Document ${index}\n\nSome text for document ${index}, linking [[Notes/Group 0/Folder 0/Document 0]].\n`);
  }
}
