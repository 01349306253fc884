import type { HarnessAuthStatusResp } from '../api';
import { MODELS } from './composer';
import { STORAGE_PREFIX } from './storage';

export const SECTIONS: readonly { id: string; label: string }[] = [
  { id: 'General', label: 'General' },
  { id: 'Models', label: 'Models' },
  { id: 'Harnesses', label: 'Harnesses' },
  { id: 'Privacy', label: 'Privacy' },
  { id: 'Connectors', label: 'Connectors & Tools' },
  { id: 'Policies', label: 'Policies' },
  { id: 'DeveloperMode', label: 'Developer Mode' },
];

export function visibleSections(developerMode: boolean) {
  return SECTIONS.filter((s) => developerMode || s.id !== 'DeveloperMode');
}

export interface Harness {
  id: string;
  label: string;
  detail: string;
  enabled: boolean;
  badge: string | null;
}

export const HARNESSES: readonly Harness[] = [
  { id: 'claude-code', label: 'Claude Code', detail: 'Offline replay ready', enabled: true, badge: null },
  { id: 'codex', label: 'Codex', detail: 'Controller pending', enabled: false, badge: null },
  { id: 'cursor', label: 'Cursor', detail: 'Controller pending', enabled: false, badge: null },
  { id: 'opencode', label: 'OpenCode', detail: 'Controller pending', enabled: false, badge: 'New' },
  { id: 'gemini', label: 'Gemini CLI', detail: 'Policy review needed', enabled: false, badge: null },
  { id: 'local', label: 'Local', detail: 'Controller pending', enabled: false, badge: null },
];

export const LOCAL_MODELS = ['Llama 3.3 70B', 'Mistral Large 3'].map((label) => ({
  label,
  provider: 'Local',
  detail: 'Local · on this device · no egress',
}));

export type AuthMode = 'cli' | 'apiKey' | 'local';
export const authModeKey = (harnessId: string) => `${STORAGE_PREFIX}harnessAuthMode.${harnessId}`;
export const KEY_CLAUDE_EXECUTABLE = `${STORAGE_PREFIX}claudeExecutablePath`;
export const KEY_CLAUDE_CHROME = `${STORAGE_PREFIX}claudeChromeEnabled`;

/** The mode a harness tab opens with: "local" for the local harness, else what was stored. */
export function authModeFor(harnessId: string, stored: string | null): AuthMode {
  if (harnessId === 'local') return 'local';
  return stored === 'apiKey' ? 'apiKey' : 'cli';
}

export type Tone = 'done' | 'pending' | 'blocked' | 'failed';

function statusTone(status: HarnessAuthStatusResp | null): Tone {
  switch (status?.status) {
    case 'connected':
      return 'done';
    case 'unsupported':
      return 'blocked';
    case 'unavailable':
      return 'failed';
    default:
      return 'pending';
  }
}

export interface AuthView {
  harnessId: string;
  status: HarnessAuthStatusResp | null;
  checking: boolean;
  error: string;
}

export function statusChip(v: AuthView): { text: string; tone: Tone } {
  const tone = statusTone(v.status);
  if (v.checking) return { text: 'Checking', tone };
  if (v.error !== '') return { text: 'Status unavailable', tone };
  switch (v.status?.status) {
    case 'connected':
      return { text: 'Connected', tone };
    case 'needsLogin':
      return { text: 'Needs login', tone };
    case 'unsupported':
      return { text: 'Offline preview', tone };
    case 'unavailable':
      return { text: 'CLI missing', tone };
  }
  return { text: v.harnessId === 'claude-code' ? 'Unavailable' : 'Offline preview', tone: 'pending' };
}

export function harnessById(id: string): Harness {
  return HARNESSES.find((h) => h.id === id) ?? (HARNESSES[0] as Harness);
}

export function statusNote(v: AuthView): string {
  if (v.error !== '') return v.error;
  const h = harnessById(v.harnessId);
  if (v.harnessId === 'claude-code') {
    const detail = (v.status?.detail ?? '').replace('; live runtime opt-in is off', '');
    return detail || h.detail;
  }
  return h.detail || 'This harness is visible for offline policy review.';
}

export function connectionRows(v: AuthView): [string, string][] {
  const h = harnessById(v.harnessId);
  const s = v.status;
  const claude = v.harnessId === 'claude-code';
  const plan =
    claude && s?.status !== 'unsupported' ? s?.planLabel || (s?.apiKeyPresent ? 'API key' : '—') : '—';
  const account = claude
    ? s?.accountLabel || (s?.apiKeyPresent ? 'Environment key' : s?.subscriptionLoginPresent ? 'Claude account' : '—')
    : '—';
  const labels = MODELS.filter((m) => m.harnesses.includes(h.id)).slice(0, 3).map((m) => m.label);
  return [
    ['Provider', s?.provider === 'anthropic' ? 'Anthropic API' : h.label],
    ['Plan', plan],
    ['Org', claude ? s?.orgLabel || '—' : '—'],
    ['Account', account],
    [
      'Retention',
      h.id === 'local' ? 'Local-only' : h.id === 'gemini' ? 'Policy review required' : h.enabled ? 'Zero-retention' : 'Pending',
    ],
    [
      'Models',
      h.id === 'local' ? 'Llama 3.3 70B · Mistral Large 3' : labels.length > 0 ? labels.join(' · ') : 'Not configured',
    ],
    ['Policy status', h.enabled || h.id === 'local' ? 'Allowed' : 'Unavailable in offline build'],
  ];
}

/** The login button: Claude Code only, on the CLI card, idle, and with a CLI to run. */
export function loginEnabled(v: AuthView, mode: AuthMode): boolean {
  return v.harnessId === 'claude-code' && !v.checking && mode === 'cli' && v.status?.cliInstalled !== false;
}

/** A settings path with the home folder written as "~". */
export function displaySettingsPath(path: string | null | undefined): string {
  const p = path || '~/.claude/settings.json';
  const at = p.indexOf('/.claude/');
  return at < 0 ? p : `~${p.slice(at)}`;
}

export const POLICIES: readonly { id: string; title: string; detail: string }[] = [
  { id: 'ethical_walls', title: 'Ethical walls / conflict-of-interest deny', detail: 'Walled work is unreachable and memory-scoped.' },
  { id: 'rbac_scoping', title: 'Roles & resource scoping', detail: 'Organization, workspace, document, and review scopes stay separate.' },
  { id: 'audit_legal_hold', title: 'Audit retention + legal hold', detail: 'Metadata-only audit trail, tamper-evident export, and hold state.' },
  { id: 'model_governance', title: 'Model governance', detail: 'Zero-retention and provider allowlist signals can become enforced gates.' },
  { id: 'pack_allowlist', title: 'Workflow-pack allowlist', detail: 'Only approved organization catalog packs may run when enforced.' },
  { id: 'dlp_data_classes', title: 'DLP / data-class exclusions', detail: 'Adapter-boundary exclusions for sensitive classes.' },
  { id: 'retention_residency', title: 'Retention, deletion, and residency', detail: 'Retention floors, deletion windows, and residency requirements.' },
  { id: 'mfa_support_access', title: 'MFA / step-up + support access', detail: 'Higher-risk actions require step-up and scoped support grants.' },
  { id: 'memory_governance', title: 'Memory governance', detail: 'Ethical-wall memory scoping and cross-workspace projection consent.' },
];
