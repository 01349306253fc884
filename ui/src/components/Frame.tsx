import { useState } from 'react';
import { promptedUpdate } from '../logic/updatePrompt';
import { usePage, usePageState } from '../page/context';
import { DragRegion } from './common';
import { DeleteDialog, RestoreDialog } from './Confirmations';
import { CreateProjectDialog, emptyProjectForm } from './CreateProjectDialog';
import { CustomizeView } from './CustomizeView';
import type { ProjectForm } from './CreateProjectDialog';
import { Library } from './Library';
import { NewTaskDialog } from './NewTaskDialog';
import { NoticeBar } from './NoticeBar';
import { Rail } from './Rail';
import { SettingsView } from './Settings';
import { UpdatePrompt } from './UpdatePrompt';
import { Workbench } from './Workbench';

export function Frame() {
  const { dialogs } = usePage();
  const state = usePageState('dialogs', 'dismissals', 'railCollapsed', 'route', 'updateStatus');
  const [form, setForm] = useState<ProjectForm>(emptyProjectForm);
  const route = state.route;
  const open = state.dialogs;
  const update = promptedUpdate(state.updateStatus, state.dismissals, Date.now());
  return (
    <div className={`frame route-${route}${state.railCollapsed ? ' rail-collapsed' : ''}`}>
      <DragRegion className="drag-strip" />
      {route !== 'settings' && <Rail />}
      <main className="view">
        {/* The notice floats over the view, so raising one never moves what the user is looking at;
            the workbench floats it over its centre, clear of the top bar and the inspector. */}
        {route !== 'workbench' && <NoticeBar />}
        <div className="view-body">
          {route === 'library' && <Library />}
          {route === 'workbench' && <Workbench />}
          {route === 'settings' && <SettingsView />}
          {route === 'customize' && <CustomizeView />}
        </div>
      </main>
      {open.createProject && <CreateProjectDialog form={form} setForm={setForm} onClose={() => dialogs.close('createProject')} />}
      {open.newTask && <NewTaskDialog presetWorkspaceId={open.newTask.presetWorkspaceId} onClose={() => dialogs.close('newTask')} />}
      {open.restore && <RestoreDialog workspace={open.restore} onClose={() => dialogs.close('restore')} />}
      {open.remove && <DeleteDialog workspace={open.remove} onClose={() => dialogs.close('remove')} />}
      {update && <UpdatePrompt update={update} />}
    </div>
  );
}
