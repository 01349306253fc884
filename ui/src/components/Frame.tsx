import { useState } from 'react';
import type { UpdateAvailableDto } from '../api';
import type { Dialogs } from '../App';
import { usePage } from '../page/context';
import { DragRegion } from './common';
import { DeleteDialog, RestoreDialog } from './Confirmations';
import { CreateProjectDialog, emptyProjectForm } from './CreateProjectDialog';
import type { ProjectForm } from './CreateProjectDialog';
import { Library } from './Library';
import { NewTaskDialog } from './NewTaskDialog';
import { NoticeBar } from './NoticeBar';
import { Rail } from './Rail';
import { SettingsView } from './Settings';
import { UpdatePrompt } from './UpdatePrompt';
import { Workbench } from './Workbench';

function CustomizeView() {
  return (
    <section className="customize" data-testid="customize">
      <h1>Customize</h1>
    </section>
  );
}

export function Frame({
  dialogs,
  setDialogs,
  update,
  canBack,
  canForward,
}: {
  dialogs: Dialogs;
  setDialogs: (change: (d: Dialogs) => Dialogs) => void;
  update: UpdateAvailableDto | null;
  canBack: boolean;
  canForward: boolean;
}) {
  const { state } = usePage();
  const [form, setForm] = useState<ProjectForm>(emptyProjectForm);
  const route = state.route;
  return (
    <div className={`frame route-${route}`}>
      <DragRegion className="drag-strip" />
      {route !== 'settings' && <Rail canBack={canBack} canForward={canForward} />}
      <main className="view">
        <NoticeBar />
        {route === 'library' && <Library />}
        {route === 'workbench' && <Workbench />}
        {route === 'settings' && <SettingsView />}
        {route === 'customize' && <CustomizeView />}
      </main>
      {dialogs.createProject && (
        <CreateProjectDialog form={form} setForm={setForm} onClose={() => setDialogs((d) => ({ ...d, createProject: false }))} />
      )}
      {dialogs.newTask && (
        <NewTaskDialog
          presetWorkspaceId={dialogs.newTask.presetWorkspaceId}
          onClose={() => setDialogs((d) => ({ ...d, newTask: null }))}
        />
      )}
      {dialogs.restore && <RestoreDialog workspace={dialogs.restore} onClose={() => setDialogs((d) => ({ ...d, restore: null }))} />}
      {dialogs.remove && <DeleteDialog workspace={dialogs.remove} onClose={() => setDialogs((d) => ({ ...d, remove: null }))} />}
      {update && <UpdatePrompt update={update} />}
    </div>
  );
}
