import { usePage, usePageState, useSelectedWorkspace } from '../page/context';
import { menuItemProps, useMenu } from './useMenu';
import { Icon } from './Icon';
import { PLATFORM, fileManagerLabel, shownKey } from '../logic/platform';

const targets: { id: string; label: string; hint?: string }[] = [
  { id: 'finder', label: fileManagerLabel(PLATFORM), hint: shownKey('Mod+O') },
  { id: 'cursor', label: 'Cursor' },
  { id: 'vscode', label: 'VS Code' },
  { id: 'devin', label: 'Devin Desktop' },
  { id: 'android', label: 'Android Studio' },
  { id: 'xcode', label: 'Xcode' },
  { id: 'terminal', label: 'Terminal' },
  { id: 'antigravity', label: 'Antigravity' },
];

export function OpenInMenu() {
  const { frame, files } = usePage();
  const state = usePageState('busy');
  const selectedWorkspace = useSelectedWorkspace();
  const menu = useMenu();
  if (selectedWorkspace === null) return null;
  const choose = (run: () => void) => () => {
    menu.close();
    run();
  };
  return (
    <div className="menu-anchor" ref={menu.anchor} {...menu.anchorProps}>
      {/* It shows the workspace's name, as the rail's row does; its own name says what it opens. */}
      <button
        type="button"
        className="trigger"
        aria-label={`Open ${selectedWorkspace.displayName} in`}
        title={selectedWorkspace.managedPath}
        {...menu.buttonProps}
      >
        <span className="trigger-label">{selectedWorkspace.displayName}</span>
        <Icon name="caretDown" />
      </button>
      {menu.open && (
        <div className="menu menu-end" role="menu" aria-label="Open in" {...menu.menuProps}>
          {targets.map((t, i) => (
            <button
              key={t.id}
              type="button"
              role="menuitem"
              {...menuItemProps(!state.busy.openIn, choose(() => files.openExternal(t.id)))}
            >
              <span>{t.label}</span>
              <span className="menu-keys">
                {t.hint && <kbd>{t.hint}</kbd>}
                <kbd>{i + 1}</kbd>
              </span>
            </button>
          ))}
          <hr />
          <button type="button" role="menuitem" onClick={choose(() => frame.copyText(selectedWorkspace.managedPath))}>
            <span>Copy path</span>
            <span className="menu-keys">
              <kbd>{shownKey('Mod+Shift+C')}</kbd>
              <kbd>9</kbd>
            </span>
          </button>
        </div>
      )}
    </div>
  );
}
