import type { ChatSettings } from './storage';
import type { Notice } from './runtime';

export interface ModelOption {
  id: string;
  label: string;
  provider: string;
  detail: string;
  harnesses: string[];
  enabled: boolean;
  isNew: boolean;
  favourite: boolean;
  blockedReason: string | null;
}

const claude = (id: string, label: string, detail: string, isNew = false): ModelOption => ({
  id,
  label,
  provider: 'Claude Code',
  detail,
  harnesses: ['claude-code'],
  enabled: true,
  isNew,
  favourite: false,
  blockedReason: null,
});

const CODEX_BLOCKED = 'The Codex controller is not enabled for this workspace.';
const codex = (id: string, label: string): ModelOption => ({
  id,
  label,
  provider: 'Codex',
  detail: 'Controller pending · 256k context',
  harnesses: ['codex'],
  enabled: false,
  isNew: false,
  favourite: true,
  blockedReason: CODEX_BLOCKED,
});

/** The models the composer offers, in picker order. */
export const MODELS: readonly ModelOption[] = [
  claude('claude-sonnet-5-1m', 'Sonnet 5 1M', '1M context', true),
  claude('claude-fable-5', 'Fable 5', 'Mythos-class · 200k context'),
  claude('claude-opus-4-8-1m', 'Opus 4.8 1M', '1M context · no-training retention'),
  claude('claude-opus-4-7-1m', 'Opus 4.7 1M', '1M context · no-training retention'),
  claude('claude-opus-4-6-1m', 'Opus 4.6 1M', '1M context'),
  claude('claude-sonnet-4-6-1m', 'Sonnet 4.6 1M', '1M context'),
  claude('claude-sonnet-4-6', 'Sonnet 4.6', '200k context'),
  claude('claude-haiku-4-5', 'Haiku 4.5', 'Fast · 200k context'),
  codex('gpt-5-5', 'GPT-5.5'),
  codex('gpt-5-4', 'GPT-5.4'),
];

export const EFFORT_LEVELS: readonly { id: string; label: string }[] = [
  { id: 'low', label: 'Low' },
  { id: 'medium', label: 'Medium' },
  { id: 'high', label: 'High' },
  { id: 'extra-high', label: 'Extra high' },
  { id: 'max', label: 'Max' },
  { id: 'ultracode', label: 'Ultracode' },
];

export type RunMode = 'plan' | 'fast';
export const RUN_MODES: readonly { id: RunMode; label: string }[] = [
  { id: 'plan', label: 'Plan' },
  { id: 'fast', label: 'Fast' },
];

export const HARNESS_ID = 'claude-code';

export function modelById(id: string): ModelOption | undefined {
  return MODELS.find((m) => m.id === id);
}

export function effortLabel(id: string): string {
  return EFFORT_LEVELS.find((e) => e.id === id)?.label ?? id;
}

/** The first five levels always; "ultracode" only on an Anthropic model. */
export function allowedEfforts(model: ModelOption): string[] {
  const provider = model.provider.toLowerCase();
  const ultra = model.harnesses.includes('claude-code') || provider.includes('claude') || provider.includes('anthropic');
  return EFFORT_LEVELS.map((e) => e.id).filter((id) => id !== 'ultracode' || ultra);
}

export function allowedModes(_model: ModelOption): RunMode[] {
  return RUN_MODES.map((m) => m.id);
}

export function isAllowedFor(model: ModelOption, harnessId: string): boolean {
  return model.enabled && model.harnesses.includes(harnessId);
}

export interface Choice {
  modelId: string;
  runMode: RunMode;
  effort: string;
}

export type ChoiceOutcome = { choice: Choice; warning: Notice | null };

const denied = (detail: string): Notice => ({ tone: 'warning', title: 'Route denied', detail });

/** A model choice: refused when the harness cannot run it, else mode and effort kept where the model allows them. */
export function chooseModel(current: Choice, modelId: string, harnessId: string = HARNESS_ID): ChoiceOutcome {
  const model = modelById(modelId);
  if (!model || !isAllowedFor(model, harnessId)) {
    return {
      choice: current,
      warning: denied(model?.blockedReason ?? 'The selected model is not available for the active harness.'),
    };
  }
  const modes = allowedModes(model);
  const efforts = allowedEfforts(model);
  return {
    choice: {
      modelId,
      runMode: modes.includes(current.runMode) ? current.runMode : (modes[0] as RunMode),
      effort: efforts.includes(current.effort) ? current.effort : (efforts[efforts.length - 1] as string),
    },
    warning: null,
  };
}

/** An effort choice the model cannot take falls back to "max" with a warning. */
export function chooseEffort(current: Choice, effort: string): ChoiceOutcome {
  const model = modelById(current.modelId);
  if (model && allowedEfforts(model).includes(effort)) return { choice: { ...current, effort }, warning: null };
  return {
    choice: { ...current, effort: 'max' },
    warning: denied('Ultracode effort requires an Ultracode-capable (Anthropic) model.'),
  };
}

/** The model's next allowed effort after the current one, wrapping round. */
export function nextEffort(current: Choice): string {
  const model = modelById(current.modelId);
  const levels = model ? allowedEfforts(model) : EFFORT_LEVELS.map((e) => e.id);
  const at = levels.indexOf(current.effort);
  return levels[(at + 1) % levels.length] as string;
}

/** The meter's fill: the level's place in the full list, one to six. */
export function effortBars(effort: string): number {
  return EFFORT_LEVELS.findIndex((e) => e.id === effort) + 1;
}

export interface ChoiceLabels {
  modelLabel: string;
  runModeLabel: string;
  effortLabel: string;
}

export type ComposerChoice = Choice & ChoiceLabels;

/** How a choice reads on the composer's pills. */
export function choiceLabels(choice: Choice): ChoiceLabels {
  return {
    modelLabel: modelById(choice.modelId)?.label ?? choice.modelId,
    runModeLabel: choice.runMode === 'plan' ? 'Plan' : 'Fast',
    effortLabel: effortLabel(choice.effort),
  };
}

/** The composer's choices at start, taken from the chat settings. */
export function composerChoices(settings: ChatSettings): ComposerChoice {
  const named = modelById(settings.defaultModelId);
  const modelId = named && named.enabled ? named.id : 'claude-fable-5';
  const runMode: RunMode = settings.defaultToPlanMode ? 'plan' : settings.defaultToFastMode ? 'fast' : 'plan';
  const known = EFFORT_LEVELS.some((e) => e.id === settings.defaultModelEffort);
  const effort = known ? settings.defaultModelEffort : 'high';
  const choice = { modelId, runMode, effort };
  return { ...choice, ...choiceLabels(choice) };
}
