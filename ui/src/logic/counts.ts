/** A count with its noun, which stands in the singular for one: "1 file", "2 files", "0 files". */
export function counted(count: number, noun: string): string {
  return `${count} ${count === 1 ? noun : `${noun}s`}`;
}
