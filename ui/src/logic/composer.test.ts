import { describe, expect, it } from 'vitest';
import { allowedEfforts, chooseEffort, chooseModel, composerChoices, effortBars, modelById, nextEffort } from './composer';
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

describe('choice rules', () => {
  const start = { modelId: 'claude-fable-5', runMode: 'plan' as const, effort: 'ultracode' };

  it('keeps ultracode when choosing another Claude Code model', () => {
    expect(chooseModel(start, 'claude-haiku-4-5')).toEqual({
      choice: { modelId: 'claude-haiku-4-5', runMode: 'plan', effort: 'ultracode' },
      warning: null,
    });
  });

  it.each([
    ['gpt-5-5', 'The Codex controller is not enabled for this workspace.'],
    ['no-such-model', 'The selected model is not available for the active harness.'],
  ])('refuses %s with its reason', (id, detail) => {
    const outcome = chooseModel(start, id);
    expect(outcome.choice).toBe(start);
    expect(outcome.warning).toEqual({ tone: 'warning', title: 'Route denied', detail });
  });

  it('refuses a model of another harness even when enabled for none', () => {
    expect(chooseModel(start, 'claude-fable-5', 'codex').warning?.title).toBe('Route denied');
  });

  it('allows ultracode only on Anthropic models', () => {
    const claude = modelById('claude-sonnet-4-6');
    const codex = modelById('gpt-5-4');
    expect(claude && allowedEfforts(claude)).toContain('ultracode');
    expect(codex && allowedEfforts(codex)).toEqual(['low', 'medium', 'high', 'extra-high', 'max']);
    const onCodex = { modelId: 'gpt-5-4', runMode: 'fast' as const, effort: 'low' };
    expect(chooseEffort(onCodex, 'ultracode')).toEqual({
      choice: { ...onCodex, effort: 'max' },
      warning: { tone: 'warning', title: 'Route denied', detail: 'Ultracode effort requires an Ultracode-capable (Anthropic) model.' },
    });
    expect(chooseEffort(onCodex, 'medium')).toEqual({ choice: { ...onCodex, effort: 'medium' }, warning: null });
  });

  it('cycles the effort through the allowed levels', () => {
    expect(nextEffort({ ...start, effort: 'max' })).toBe('ultracode');
    expect(nextEffort(start)).toBe('low');
    expect(nextEffort({ modelId: 'gpt-5-5', runMode: 'plan', effort: 'max' })).toBe('low');
    expect(effortBars('extra-high')).toBe(4);
  });
});
