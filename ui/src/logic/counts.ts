/** The form of a word that agrees with a count: `one` for one, `other` for any other count, none included. */
export function forCount(count: number, one: string, other: string): string {
  return count === 1 ? one : other;
}

/**
 * A count with its noun, which stands in the singular for one: "1 file",
 * "2 files", "0 files"; a noun whose plural is not made with "s" names it
 * ("1 entry", "2 entries").
 */
export function counted(count: number, noun: string, plural = `${noun}s`): string {
  return `${count} ${forCount(count, noun, plural)}`;
}
