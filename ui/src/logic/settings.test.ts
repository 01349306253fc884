import { describe, expect, it } from 'vitest';
import type { HarnessAuthStatusResp } from '../api';
import { authModeFor, connectionRows, displaySettingsPath, loginEnabled, statusChip, statusNote, visibleSections } from './settings';

const status = (extra: Partial<HarnessAuthStatusResp>): HarnessAuthStatusResp => ({
  harnessId: 'claude-code',
  provider: 'anthropic',
  cliInstalled: true,
  cliVersion: '2.0.0',
  executablePath: 'claude',
  apiKeyPresent: false,
  subscriptionLoginPresent: false,
  planLabel: null,
  orgLabel: null,
  accountLabel: null,
  accountName: null,
  accountAvatar: null,
  settingsPath: '/home/ana/.claude/settings.json',
  settingsExists: true,
  liveOptIn: false,
  liveReady: false,
  loginLaunched: false,
  status: 'connected',
  detail: 'Claude Code is signed in; live runtime opt-in is off',
  uiState: 'success',
  ...extra,
});

describe('harness status', () => {
  it.each([
    [{ checking: true, error: '', status: status({ status: 'needsLogin' }) }, 'Checking', 'pending'],
    [{ checking: false, error: 'boom', status: null }, 'Status unavailable', 'pending'],
    [{ checking: false, error: '', status: status({}) }, 'Connected', 'done'],
    [{ checking: false, error: '', status: status({ status: 'needsLogin' }) }, 'Needs login', 'pending'],
    [{ checking: false, error: '', status: status({ status: 'unsupported' }) }, 'Offline preview', 'blocked'],
    [{ checking: false, error: '', status: status({ status: 'unavailable' }) }, 'CLI missing', 'failed'],
    [{ checking: false, error: '', status: null }, 'Unavailable', 'pending'],
  ])('chip %#', (view, text, tone) => {
    expect(statusChip({ harnessId: 'claude-code', ...view })).toEqual({ text, tone });
  });

  it('writes the note from the error, the detail or the harness', () => {
    const base = { harnessId: 'claude-code', checking: false, error: '', status: status({}) };
    expect(statusNote(base)).toBe('Claude Code is signed in');
    expect(statusNote({ ...base, error: 'probe failed' })).toBe('probe failed');
    expect(statusNote({ ...base, status: null })).toBe('Offline replay ready');
    expect(statusNote({ ...base, harnessId: 'gemini' })).toBe('Policy review needed');
  });

  it('fills the connection table', () => {
    const rows = (harnessId: string, s: HarnessAuthStatusResp | null) =>
      Object.fromEntries(connectionRows({ harnessId, status: s, checking: false, error: '' }));
    expect(rows('claude-code', status({ apiKeyPresent: true }))).toEqual({
      Provider: 'Anthropic API',
      Plan: 'API key',
      Org: '—',
      Account: 'Environment key',
      Retention: 'Zero-retention',
      Models: 'Sonnet 5 1M · Fable 5 · Opus 4.8 1M',
      'Policy status': 'Allowed',
    });
    expect(rows('claude-code', status({ subscriptionLoginPresent: true, planLabel: 'Max', orgLabel: 'Firm' }))).toMatchObject({
      Plan: 'Max',
      Org: 'Firm',
      Account: 'Claude account',
    });
    expect(rows('local', null)).toMatchObject({ Provider: 'Local', Retention: 'Local-only', Models: 'Llama 3.3 70B · Mistral Large 3', 'Policy status': 'Allowed' });
    expect(rows('gemini', null)).toMatchObject({ Retention: 'Policy review required', Models: 'Not configured', 'Policy status': 'Unavailable in offline build' });
    expect(rows('codex', null)).toMatchObject({ Retention: 'Pending', Models: 'GPT-5.5 · GPT-5.4' });
  });

  it('enables login only for the Claude Code CLI card', () => {
    const v = { harnessId: 'claude-code', checking: false, error: '', status: status({}) };
    expect(loginEnabled(v, 'cli')).toBe(true);
    expect(loginEnabled(v, 'apiKey')).toBe(false);
    expect(loginEnabled({ ...v, status: status({ cliInstalled: false }) }, 'cli')).toBe(false);
    expect(loginEnabled({ ...v, checking: true }, 'cli')).toBe(false);
  });

  it('reads the stored auth mode', () => {
    expect([authModeFor('local', 'apiKey'), authModeFor('codex', 'apiKey'), authModeFor('codex', null)]).toEqual(['local', 'apiKey', 'cli']);
  });

  it('writes the home folder of the settings path as ~', () => {
    expect(displaySettingsPath('/home/ana/.claude/settings.json')).toBe('~/.claude/settings.json');
    expect(displaySettingsPath('')).toBe('~/.claude/settings.json');
  });

  it('lists Developer Mode only when it is on', () => {
    expect(visibleSections(false).map((s) => s.label)).toEqual(['General', 'Models', 'Harnesses', 'Privacy', 'Connectors & Tools', 'Policies']);
    expect(visibleSections(true)).toHaveLength(7);
  });
});
