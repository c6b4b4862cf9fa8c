// What the window benchmarks read of running programs: the time marks of the program's trace file,
// the processes below a process, and their proportional set size.
import { existsSync, readdirSync, readFileSync } from "node:fs";

/** The trace file's marks: { at (CLOCK_MONOTONIC nanoseconds, BigInt), label }. */
export function readTrace(file) {
  if (!existsSync(file)) return [];
  return readFileSync(file, "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => {
      const space = line.indexOf(" ");
      return { at: BigInt(line.slice(0, space)), label: line.slice(space + 1) };
    });
}

/** Every process below `top` (e.g. the bus runner): the application and what it starts. */
export function descendants(top) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // The process ended meanwhile.
    }
  }
  const all = [];
  const queue = [top];
  while (queue.length) {
    for (const child of children.get(queue.shift()) ?? []) {
      all.push(child);
      queue.push(child);
    }
  }
  return all;
}

/**
 * PSS in KiB of the processes below `top` whose names match `names`, and their anonymous memory
 * (heaps, JavaScript, buffers: unlike PSS and private memory, it does not change when another
 * program maps the same libraries): [{ name, pss, anonymous }].
 */
export function memory(top, names) {
  const rows = [];
  for (const pid of descendants(top)) {
    try {
      const name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      if (!names.test(name)) continue;
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const field = (label) => Number(new RegExp(`^${label}:\\s+(\\d+) kB`, "m").exec(rollup)?.[1] ?? 0);
      rows.push({ name, pss: field("Pss"), anonymous: field("Anonymous") });
    } catch {
      // The process ended meanwhile.
    }
  }
  return rows;
}
