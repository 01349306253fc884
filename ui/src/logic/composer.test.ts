import { describe, expect, it } from 'vitest';
import { composerChoices } from './composer';
import { defaultChatSettings } from './storage';

describe('composer choices', () => {
  it('starts from the defaults', () => {
    expect(composerChoices(defaultChatSettings)).toEqual({
      modelId: 'claude-fable-5',
      modelLabel: 'Fable 5',
      runMode: 'plan',
      runModeLabel: 'Plan',
      effort: 'high',
      effortLabel: 'High',
    });
  });

  it('falls back for a disabled model and an unknown effort, and honours fast mode', () => {
    const c = composerChoices({ ...defaultChatSettings, defaultModelId: 'gpt-5-5', defaultModelEffort: 'huge', defaultToFastMode: true });
    expect([c.modelId, c.effort, c.runMode]).toEqual(['claude-fable-5', 'high', 'fast']);
  });
});
