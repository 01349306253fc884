export const STORAGE_PREFIX = 'tavrins.home.';
export const KEY_CHAT_SETTINGS = `${STORAGE_PREFIX}chatSettings`;
export const KEY_UPDATE_DISMISSALS = `${STORAGE_PREFIX}updateDismissals`;
export const KEY_RAIL_COLLAPSED = `${STORAGE_PREFIX}railCollapsed`;
export const KEY_LAST_CHAT_LOCATION = `${STORAGE_PREFIX}lastChatLocation`;

export interface ChatSettings {
  sendMessagesWith: 'enter' | 'cmd-enter';
  followUpBehavior: string;
  desktopNotifications: boolean;
  completionSound: string;
  autoConvertLongText: boolean;
  stripAbsolutelyRight: boolean;
  alwaysShowContextUsage: boolean;
  caffeinateAgents: boolean;
  restartOnUpdate: boolean;
  showMcpStatus: boolean;
  dontCollapseToolCalls: boolean;
  defaultModelId: string;
  defaultModelEffort: string;
  reviewModelId: string;
  reviewModelEffort: string;
  defaultToPlanMode: boolean;
  defaultToFastMode: boolean;
  developerModeEnabled: boolean;
}

export const defaultChatSettings: ChatSettings = {
  sendMessagesWith: 'enter',
  followUpBehavior: 'steer',
  desktopNotifications: true,
  completionSound: 'Inbound train',
  autoConvertLongText: true,
  stripAbsolutelyRight: false,
  alwaysShowContextUsage: true,
  caffeinateAgents: false,
  restartOnUpdate: false,
  showMcpStatus: false,
  dontCollapseToolCalls: false,
  defaultModelId: 'claude-fable-5',
  defaultModelEffort: 'high',
  reviewModelId: 'claude-opus-4-8-1m',
  reviewModelEffort: 'high',
  defaultToPlanMode: false,
  defaultToFastMode: false,
  developerModeEnabled: false,
};

/** The stored fields laid over the defaults; a field of the wrong type keeps its default. */
export function parseChatSettings(raw: string | null): ChatSettings {
  if (raw === null) return defaultChatSettings;
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return defaultChatSettings;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return defaultChatSettings;
  const stored = value as Record<string, unknown>;
  const merged: Record<string, unknown> = { ...defaultChatSettings };
  for (const [key, fallback] of Object.entries(defaultChatSettings)) {
    if (typeof stored[key] === typeof fallback) merged[key] = stored[key];
  }
  return merged as unknown as ChatSettings;
}

export interface ChatLocation {
  workspaceId: string;
  sessionId: string | null;
}

export function parseChatLocation(raw: string | null): ChatLocation | null {
  if (raw === null) return null;
  try {
    const value: unknown = JSON.parse(raw);
    if (typeof value !== 'object' || value === null) return null;
    const { workspaceId, sessionId } = value as Record<string, unknown>;
    if (typeof workspaceId !== 'string' || workspaceId === '') return null;
    return { workspaceId, sessionId: typeof sessionId === 'string' && sessionId !== '' ? sessionId : null };
  } catch {
    return null;
  }
}

/** Local storage can be missing or refuse writes (private windows); the page then runs on defaults. */
export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Nothing to do: the value lives on in the page until it closes.
  }
}
