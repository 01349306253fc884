import type { CommandResult } from '../api';

/** Opens a binding's envelope: the data of a success, or the command's error thrown. */
export async function unwrap<T>(pending: Promise<CommandResult<T>>): Promise<T> {
  const result = await pending;
  if (result.status === 'ok') return result.data;
  throw result.error;
}
