import { invoke } from './index';
import type { InvokeArgs, Rejection } from './types';

export type Result<T, E = Rejection> = { status: 'ok'; data: T } | { status: 'error'; error: E };

/**
 * Turns a call's promise into the tagged outcome the bindings return. An
 * Error object comes from the page's own code, not from the backend, so it
 * is thrown on instead of being passed off as a command error.
 */
export async function settle<T>(call: Promise<T>): Promise<Result<T>> {
  try {
    return { status: 'ok', data: await call };
  } catch (error) {
    if (error instanceof Error) throw error;
    return { status: 'error', error: error as Rejection };
  }
}

export function call<T>(cmd: string, args?: InvokeArgs): Promise<Result<T>> {
  return settle(invoke<T>(cmd, args));
}
