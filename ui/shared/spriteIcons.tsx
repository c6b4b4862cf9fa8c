import type { LucideIcon } from "lucide-react";

/**
 * Icons drawn many times over (a row of a long list) as references to one hidden copy: each row then
 * costs two elements instead of building the icon's paths again. `IconSprite` holds the copies, once
 * per list; `SpriteIcon` shows one by its name.
 */
export function IconSprite({
  icons,
  strokeWidth,
}: {
  icons: Readonly<Record<string, LucideIcon>>;
  /** The lines' width for every icon of this sprite; the icons' own (2) when not given. */
  strokeWidth?: number;
}) {
  return (
    <svg aria-hidden="true" width="0" height="0" style={{ position: "absolute" }}>
      {Object.entries(icons).map(([name, Icon]) => (
        <symbol key={name} id={spriteId(name)} viewBox="0 0 24 24">
          <Icon strokeWidth={strokeWidth} />
        </symbol>
      ))}
    </svg>
  );
}

export function SpriteIcon({ name, className }: { name: string; className?: string }) {
  return (
    <svg aria-hidden="true" viewBox="0 0 24 24" className={className}>
      <use href={`#${spriteId(name)}`} />
    </svg>
  );
}

function spriteId(name: string): string {
  return `kivo-icon-${name}`;
}
