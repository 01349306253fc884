import { useCallback, useEffect, useState } from 'react';
import { usePage, usePageState } from '../page/context';
import { DragRegion } from './DragRegion';
import { ModalOpen, ModalRegistry } from './modals';
import { SCROLLS_WITH_ITS_CONTROLS } from './scrollStops';
import { DeleteDialog, RestoreDialog } from './Confirmations';
import { CreateProjectDialog, emptyProjectForm } from './CreateProjectDialog';
import { CustomizeView } from './CustomizeView';
import type { ProjectForm } from './CreateProjectDialog';
import { Library } from './Library';
import { LiveRegion } from './LiveRegion';
import { NewTaskDialog } from './NewTaskDialog';
import { Dock, NoticeBar } from './NoticeBar';
import { useFoldedPanes } from './PaneResizer';
import { Rail } from './Rail';
import { SettingsView } from './Settings';
import { Workbench } from './Workbench';

export function Frame() {
  const { dialogs, frame } = usePage();
  const state = usePageState('dialogs', 'drawer', 'railCollapsed', 'route');
  const [form, setForm] = useState<ProjectForm>(emptyProjectForm);
  const folds = useFoldedPanes();
  // How many modals are open; while any is, the notice stands above them.
  const [modals, setModals] = useState(0);
  const registerModal = useCallback(() => {
    setModals((n) => n + 1);
    return () => setModals((n) => n - 1);
  }, []);
  const route = state.route;
  const open = state.dialogs;
  // A pane that has room again returns to its place, and its drawer goes.
  useEffect(() => {
    if (state.drawer !== null && !folds[state.drawer]) frame.closeDrawer();
  }, [state.drawer, folds, frame]);
  // A folded rail leaves the same small bar as a collapsed one.
  const railAway = state.railCollapsed || folds.rail;
  return (
    <ModalRegistry.Provider value={registerModal}>
      <ModalOpen.Provider value={modals > 0}>
        <div className={`frame route-${route}${railAway ? ' rail-collapsed' : ''}`}>
          {/* Everything but the modals and the notice above them: what a modal makes inert. */}
          <div className="frame-content">
            <DragRegion className="drag-strip" />
            {route !== 'settings' && <Rail />}
            <main className="view">
              <div className="view-body" {...SCROLLS_WITH_ITS_CONTROLS}>
                {route === 'library' && <Library />}
                {route === 'workbench' && <Workbench />}
                {route === 'settings' && <SettingsView />}
                {route === 'customize' && <CustomizeView />}
              </div>
              {/* The workbench docks them under its centre, above the composer. */}
              {route !== 'workbench' && <Dock />}
            </main>
          </div>
          <LiveRegion />
          {modals > 0 && (
            <div className="modal-notice">
              <NoticeBar />
            </div>
          )}
          {open.createProject && <CreateProjectDialog form={form} setForm={setForm} onClose={() => dialogs.close('createProject')} />}
          {open.newTask && <NewTaskDialog presetWorkspaceId={open.newTask.presetWorkspaceId} onClose={() => dialogs.close('newTask')} />}
          {open.restore && <RestoreDialog workspace={open.restore} onClose={() => dialogs.close('restore')} />}
          {open.remove && <DeleteDialog workspace={open.remove} onClose={() => dialogs.close('remove')} />}
        </div>
      </ModalOpen.Provider>
    </ModalRegistry.Provider>
  );
}
