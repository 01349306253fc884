/** The outcome of one call as the serve front door answers it. */
export type Outcome = { resolved: true; value: unknown } | { resolved: false; value: unknown };

/**
 * Decodes one HTTP reply of `POST /__bridge/invoke`: `200 {"resolved": v}`
 * or `200 {"rejected": v}`. Every other status, and a body of neither shape,
 * is a call fault reported as text.
 */
export function decodeReply(status: number, body: unknown): Outcome {
  if (status !== 200) return { resolved: false, value: `bridge HTTP ${status}` };
  if (typeof body === 'object' && body !== null && !Array.isArray(body)) {
    if ('resolved' in body) return { resolved: true, value: body.resolved };
    if ('rejected' in body) return { resolved: false, value: body.rejected };
  }
  return { resolved: false, value: 'bridge: malformed reply' };
}

/** Parses an event's `data:` line; payloads that are not JSON pass through as text. */
export function decodeEventData(data: string): unknown {
  try {
    return JSON.parse(data) as unknown;
  } catch {
    return data;
  }
}
