import type { ChatSettings } from './storage';

/** The Claude Code models the composer can start a run with, by id. */
const CLAUDE_MODELS: Record<string, string> = {
  'claude-sonnet-5-1m': 'Sonnet 5 1M',
  'claude-fable-5': 'Fable 5',
  'claude-opus-4-8-1m': 'Opus 4.8 1M',
  'claude-opus-4-7-1m': 'Opus 4.7 1M',
  'claude-opus-4-6-1m': 'Opus 4.6 1M',
  'claude-sonnet-4-6-1m': 'Sonnet 4.6 1M',
  'claude-sonnet-4-6': 'Sonnet 4.6',
  'claude-haiku-4-5': 'Haiku 4.5',
};

const EFFORTS: Record<string, string> = {
  low: 'Low',
  medium: 'Medium',
  high: 'High',
  'extra-high': 'Extra high',
  max: 'Max',
  ultracode: 'Ultracode',
};

export interface ComposerChoice {
  modelId: string;
  modelLabel: string;
  runMode: 'plan' | 'fast';
  runModeLabel: string;
  effort: string;
  effortLabel: string;
}

/** The composer's choices at start, taken from the chat settings. */
export function composerChoices(settings: ChatSettings): ComposerChoice {
  const modelId = settings.defaultModelId in CLAUDE_MODELS ? settings.defaultModelId : 'claude-fable-5';
  const runMode = settings.defaultToPlanMode ? 'plan' : settings.defaultToFastMode ? 'fast' : 'plan';
  const effort = settings.defaultModelEffort in EFFORTS ? settings.defaultModelEffort : 'high';
  return {
    modelId,
    modelLabel: CLAUDE_MODELS[modelId] ?? modelId,
    runMode,
    runModeLabel: runMode === 'plan' ? 'Plan' : 'Fast',
    effort,
    effortLabel: EFFORTS[effort] ?? effort,
  };
}
