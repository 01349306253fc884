// Everything the page calls on the backend: the generated bindings, and the
// outcome type the page's modules name.
import type { Result } from './bridge/result';
import type { Rejection } from './bridge/types';

export * from './bindings';

export type CommandResult<T> = Result<T, Rejection>;
