import { useRef, useState } from 'react';
import { choiceLabels } from '../logic/composer';
import { usePage, usePageState } from '../page/context';
import { Dialog } from './Dialog';
import { useMenu } from './useMenu';
import { Icon } from './Icon';

export function NewTaskDialog({ presetWorkspaceId, onClose }: { presetWorkspaceId: string | null; onClose: () => void }) {
  const { dialogs, runs } = usePage();
  const state = usePageState('busy', 'composer', 'workspaces');
  const [projectId, setProjectId] = useState(presetWorkspaceId ?? state.workspaces.selectedId);
  const [text, setText] = useState('');
  const menu = useMenu();
  const [more, setMore] = useState(false);
  const composing = useRef(false);
  const project = state.workspaces.list.find((w) => w.workspaceId === projectId) ?? null;
  const labels = choiceLabels(state.composer);
  const busy = state.busy.run;
  const canCreate = project !== null && text.trim() !== '' && !busy;

  const create = async () => {
    if (project === null || text.trim() === '') return;
    await runs.startTask(project.workspaceId, text, more);
    setText('');
  };

  return (
    <Dialog
      title="New workspace"
      onClose={onClose}
      onKeyDown={(e) => {
        if (e.key === 'Escape' && menu.open) {
          e.stopPropagation();
          menu.close();
          return true;
        }
        return false;
      }}
      footer={
        <>
          <label className="check">
            <input type="checkbox" checked={more} onChange={(e) => setMore(e.target.checked)} />
            Create more
          </label>
          <button type="button" className="primary" disabled={!canCreate} onClick={() => void create()}>
            Create <kbd>↵</kbd>
          </button>
        </>
      }
    >
      <div className="row">
        <div className="menu-anchor" ref={menu.anchor} {...menu.anchorProps}>
          <button type="button" {...menu.buttonProps}>
            {project?.displayName ?? 'Choose a project'}
          </button>
          {menu.open && (
            <div className="menu" role="menu" aria-label="Projects" {...menu.menuProps}>
              {state.workspaces.list.map((w) => (
                <button
                  key={w.workspaceId}
                  type="button"
                  role="menuitemradio"
                  aria-checked={w.workspaceId === projectId}
                  onClick={() => {
                    setProjectId(w.workspaceId);
                    menu.close();
                  }}
                >
                  <span>{w.displayName}</span>
                  {w.workspaceId === projectId && <Icon name="check" />}
                </button>
              ))}
              <button type="button" role="menuitem" onClick={dialogs.openCreateProject}>
                Add project
              </button>
            </div>
          )}
        </div>
        <button type="button" disabled title="Create from existing work needs project connections — a later slice.">
          Create from…
        </button>
      </div>
      <textarea
        data-autofocus
        aria-label="New workspace prompt"
        placeholder="What do you want to work on?"
        value={text}
        rows={5}
        onChange={(e) => setText(e.target.value)}
        onCompositionStart={() => (composing.current = true)}
        onCompositionEnd={() => (composing.current = false)}
        onKeyDown={(e) => {
          if (e.key === 'Enter' && !e.shiftKey && !e.altKey && !composing.current && !e.nativeEvent.isComposing) {
            e.preventDefault();
            if (canCreate) void create();
          }
        }}
      />
      <div className="row" title="Uses your composer settings">
        <span className="pill">{labels.modelLabel}</span>
        <span className="pill">{labels.runModeLabel}</span>
        <span className="pill">{labels.effortLabel}</span>
      </div>
    </Dialog>
  );
}
