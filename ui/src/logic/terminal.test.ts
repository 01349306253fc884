import { describe, expect, it } from 'vitest';
import { feed, prompt, runText, setupText } from './terminal';

describe('terminal pane', () => {
  it('echoes, deletes and starts a new prompt without running anything', () => {
    const after = feed({ history: [], line: '' }, 'ls\x7f\r');
    expect(after).toEqual({ history: ['l'], line: '' });
    expect(feed(after, 'a\x1bb')).toEqual({ history: ['l'], line: 'ab' });
    expect(prompt('Intake')).toBe('you@tavrins Intake % ');
  });

  it('prints setup and run lines', () => {
    expect(setupText('Intake', [])).toBe(
      'preparing workspace Intake\r\nrestoring saved state … done\r\nstarting sandbox runtime … done\r\nsetup complete',
    );
    expect(runText([])).toBe('no sessions running');
  });
});
