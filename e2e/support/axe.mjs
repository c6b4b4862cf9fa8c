// The accessibility engine (axe-core) run over the page as it stands, through @axe-core/playwright.
import { AxeBuilder } from '@axe-core/playwright';

/** Impacts that fail a check; "moderate" and "minor" findings are reported and may be listed as known. */
export const BLOCKING_IMPACTS = new Set(['serious', 'critical']);

/** The rule sets run: WCAG 2.0, 2.1 and 2.2 A and AA, and axe's own best practices. */
export const AXE_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'];

/**
 * Runs the engine over the page (or only `include`, a CSS selector). Answers
 * { violations, rulesRun } with each violation as { id, impact, help, targets }.
 */
export async function runAxe(page, { include } = {}) {
  let builder = new AxeBuilder({ page }).withTags(AXE_TAGS);
  if (include) builder = builder.include(include);
  const results = await builder.analyze();
  const rulesRun = [...results.passes, ...results.violations, ...results.incomplete, ...results.inapplicable]
    .map((rule) => rule.id)
    .sort();
  const violations = results.violations.map((rule) => ({
    id: rule.id,
    impact: rule.impact,
    help: rule.help,
    targets: rule.nodes.map((node) => node.target.join(' ') + (node.failureSummary ? ` (${node.failureSummary.replace(/\s+/g, ' ')})` : '')),
  }));
  return { violations, rulesRun };
}

/** One line per violation, for a failure message or the printed report. */
export function describeViolations(violations) {
  return violations
    .map((rule) => `${rule.impact} ${rule.id}: ${rule.help}\n    ${rule.targets.slice(0, 6).join('\n    ')}`)
    .join('\n');
}

/**
 * The violations that fail a check: every serious or critical one, and a moderate or minor one
 * unless its rule is in `knownModerate` (rule id → why it stays).
 */
export function blockingViolations(violations, knownModerate = {}) {
  return violations.filter((rule) => BLOCKING_IMPACTS.has(rule.impact) || !(rule.id in knownModerate));
}
