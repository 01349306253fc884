import { useEffect, useRef, useState } from 'react';
import { EFFORT_LEVELS, MODELS, effortBars, effortLabel, modelById } from '../logic/composer';
import type { ModelOption } from '../logic/composer';
import { usePage, usePageState } from '../page/context';
import { menuItemProps, useMenu } from './useMenu';
import { Icon } from './Icon';
import { shownKey } from '../logic/platform';

function ModelPicker() {
  const { frame, composer } = usePage();
  const state = usePageState('composer');
  const menu = useMenu();
  const current = modelById(state.composer.modelId);
  const currentLabel = current?.label ?? state.composer.modelId;
  const providers = [...new Set(MODELS.map((m) => m.provider))];
  const number = (m: ModelOption) => {
    const i = MODELS.indexOf(m);
    return i < 9 ? String(i + 1) : '';
  };
  return (
    <div className="menu-anchor" ref={menu.anchor} {...menu.anchorProps}>
      {/* Its name starts from what it shows, so a spoken "Fable 5" finds it. */}
      <button type="button" className="trigger" aria-label={`${currentLabel} · Model`} {...menu.buttonProps}>
        <span className="trigger-label">{currentLabel}</span>
        <Icon name="caretDown" />
      </button>
      {menu.open && (
        <div className="menu menu-up model-menu" role="menu" aria-label="Models" {...menu.menuProps}>
          {providers.map((provider) => (
            <div key={provider} role="group" aria-label={provider}>
              <div className="menu-title muted">{provider}</div>
              {MODELS.filter((m) => m.provider === provider).map((m) => (
                <div key={m.id} className="model-item row">
                  <button
                    type="button"
                    role="menuitemradio"
                    aria-checked={m.id === state.composer.modelId}
                    title={m.detail}
                    {...menuItemProps(m.enabled, () => {
                      composer.chooseModel(m.id);
                      menu.close();
                    })}
                  >
                    <span>{m.label}</span>
                    {m.isNew && <span className="badge">NEW</span>}
                    {m.id === state.composer.modelId && <Icon name="check" />}
                    <span className="muted">{number(m)}</span>
                  </button>
                  <button
                    type="button"
                    className="icon"
                    role="menuitemcheckbox"
                    data-menu-aside
                    aria-label={`Favourite ${m.label}`}
                    aria-checked={state.composer.favourites.includes(m.id)}
                    onClick={() => composer.toggleFavourite(m.id)}
                  >
                    <Icon name="star" filled={state.composer.favourites.includes(m.id)} />
                  </button>
                </div>
              ))}
            </div>
          ))}
          <button
            type="button"
            role="menuitem"
            className="menu-foot"
            onClick={() => {
              menu.close();
              frame.openSettings('Harnesses');
            }}
          >
            Harnesses →
          </button>
        </div>
      )}
    </div>
  );
}

function AddMenu() {
  const { composer } = usePage();
  const menu = useMenu();
  return (
    <div className="menu-anchor" ref={menu.anchor} {...menu.anchorProps}>
      <button type="button" className="icon" aria-label="Add to message" {...menu.buttonProps}>
        +
      </button>
      {menu.open && (
        <div className="menu menu-up menu-end" role="menu" aria-label="Add to message" {...menu.menuProps}>
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              composer.addAttachment();
              menu.close();
            }}
          >
            Add attachment <span className="muted">{shownKey('Mod+U')}</span>
          </button>
          <button type="button" role="menuitem" onClick={menu.close}>
            Link issue <span className="muted">{shownKey('Mod+I')}</span>
          </button>
          <button type="button" role="menuitem" onClick={menu.close}>
            Link workspaces
          </button>
        </div>
      )}
    </div>
  );
}

/** `activeRunId`: the chat's active run, which Escape in the text and Stop beside Send end. */
export function Composer({ activeRunId }: { activeRunId: string | null }) {
  const { runs, composer: choose } = usePage();
  const state = usePageState('busy', 'chatSettings', 'composer', 'liveRuntime');
  const active = activeRunId !== null;
  const text = useRef<HTMLTextAreaElement>(null);
  const [focused, setFocused] = useState(false);
  const form = useRef<HTMLFormElement>(null);
  // While the person writes, the whole composer stays in its pane's view, Send
  // with it: where the workbench scrolls as one column (a low, narrow window),
  // the browser brings only the caret into view and leaves Send below the edge.
  useEffect(() => {
    if (focused) form.current?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }, [focused, state.composer.text]);
  const { composer } = state;
  const label = effortLabel(composer.effort);
  const bars = effortBars(composer.effort);

  // Page-wide keys while the composer is on screen.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const key = e.key.toLowerCase();
      const cmd = e.metaKey || e.ctrlKey;
      if (cmd && key === 'l') {
        e.preventDefault();
        text.current?.focus();
      } else if (cmd && key === 'u') {
        e.preventDefault();
        choose.addAttachment();
      } else if (e.altKey && !cmd && (e.code === 'KeyT' || key === 't')) {
        e.preventDefault();
        choose.cycleEffort();
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [choose]);

  // Stop goes once the run has ended; the text keeps the focus, where the next instruction is typed.
  const stop = () => {
    if (activeRunId === null) return;
    runs.stop(activeRunId);
    text.current?.focus();
  };

  const onKeyDown = (e: React.KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Escape' && activeRunId !== null && !e.nativeEvent.isComposing) {
      // Ends the run, not whatever holds the composer (a drawer, the page's own Escape).
      e.preventDefault();
      e.stopPropagation();
      stop();
      return;
    }
    if (e.key !== 'Enter' || e.shiftKey || e.altKey || e.nativeEvent.isComposing) return;
    const withCmd = e.metaKey || e.ctrlKey;
    if (state.chatSettings.sendMessagesWith === 'cmd-enter' && !withCmd) return;
    e.preventDefault();
    if (!active) runs.submit();
  };

  return (
    <form
      ref={form}
      className="composer"
      aria-label="Composer"
      data-testid="composer"
      onSubmit={(e) => {
        e.preventDefault();
        runs.submit();
      }}
    >
      <div className="composer-text">
        <textarea
          ref={text}
          aria-label="Run instruction"
          placeholder={active ? 'Add a follow up' : 'Ask to make changes, @mention files, run /commands'}
          value={composer.text}
          onChange={(e) => choose.setText(e.target.value)}
          onKeyDown={onKeyDown}
          onFocus={() => setFocused(true)}
          onBlur={() => setFocused(false)}
        />
        {!focused && <span className="hint muted">{`${shownKey('Mod+L')} to focus`}</span>}
      </div>
      <div className="composer-bar row">
        <ModelPicker />
        <button
          type="button"
          className="chip effort"
          aria-label={`Reasoning effort: ${label}. Click to cycle.`}
          title={`Adjust effort level ${shownKey('Alt+T')}`}
          onClick={choose.cycleEffort}
        >
          <span className="meter" aria-hidden="true">
            {EFFORT_LEVELS.map((l, i) => (
              <span key={l.id} className={i < bars ? 'on' : ''} />
            ))}
          </span>
          {label}
        </button>
        <button
          type="button"
          className="chip"
          aria-pressed={composer.runMode === 'plan'}
          onClick={() => choose.setRunMode(composer.runMode === 'plan' ? 'fast' : 'plan')}
        >
          Plan mode
        </button>
        <span className="pill" title="Whether runs go to the real agent, which edits files without asking" data-testid="live-runtime-pill">
          {state.liveRuntime ? 'Live runtime on' : 'Live runtime off · offline replay'}
        </span>
        {/* Send stays with its neighbours at the bar's right end, on whichever line the bar wraps to. */}
        <span className="composer-end">
          {/* An image, not a live region: the page's one live region says when the run starts and ends. */}
          {active && <span className="spinner" role="img" aria-label="Agent running" />}
          <span className="dial muted" title="Context usage">
            18%
          </span>
          <AddMenu />
          {activeRunId !== null && (
            <button type="button" className="stop" aria-label="Stop run" title="Stop run (Escape)" disabled={state.busy.run} onClick={stop}>
              Stop
            </button>
          )}
          <button type="submit" className="send" aria-label="Send message">
            <Icon name="arrowUp" />
          </button>
        </span>
      </div>
    </form>
  );
}
