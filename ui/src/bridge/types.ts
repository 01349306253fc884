/** Arguments of one command call: a record, or nothing. */
export type InvokeArgs = Record<string, unknown> | null;

/** A command error as the backend reports it (`IpcErrorDto`). */
export interface IpcError {
  kind: string;
  message?: string;
}

/**
 * What a rejected call carries: the text of a call fault (the bridge or the
 * backend could not run the command) or the command's own error.
 */
export type Rejection = string | IpcError;

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: BridgeEvent<T>) => void;

export type Unlisten = () => Promise<void>;

/** One way of reaching the backend; the window and serve front doors each have one. */
export interface Transport {
  invoke<T>(cmd: string, args: InvokeArgs): Promise<T>;
  listen<T>(eventName: string, handler: EventHandler<T>): Promise<Unlisten>;
}

/** One message of an event stream: the text of its data. */
export interface StreamMessage {
  readonly data: string;
}

/**
 * The part of an EventSource the bridge uses: named events, "open" each time
 * the stream opens (again after a loss), "error" when it breaks, and closing.
 */
export interface EventSourceLike {
  addEventListener(type: string, listener: (message: StreamMessage) => void): void;
  close(): void;
}
