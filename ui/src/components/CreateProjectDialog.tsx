import { useEffect, useId, useRef, useState } from 'react';
import type { WorkspaceQuickStartTemplateDto } from '../api';
import { noticeSentence } from '../logic/announce';
import { lastSegment } from '../logic/files';
import { quickStartWorkspaceId } from '../logic/ids';
import type { QuickStartField } from '../logic/ids';
import { usePage, usePageState } from '../page/context';
import { Dialog } from './Dialog';

type FolderHandling = 'copy-in' | 'reference-in-place';

const templates: { id: WorkspaceQuickStartTemplateDto; title: string; detail: string; glyph: string }[] = [
  { id: 'empty', title: 'Empty', detail: 'Minimal local starter', glyph: '□' },
  { id: 'nextjs', title: 'Next.js', detail: 'Offline app starter', glyph: 'N' },
  { id: 'riraza', title: 'riraza', detail: 'Offline workflow starter', glyph: 'g' },
];

const handlings: { id: FolderHandling; title: string; detail: string }[] = [
  { id: 'copy-in', title: 'Keep a safe copy', detail: 'Create a managed project folder; your work stays on this device.' },
  { id: 'reference-in-place', title: 'Use in place', detail: 'For existing folder workflows; quick starts require a safe copy.' },
];

export interface ProjectForm {
  name: string;
  location: string;
  handling: FolderHandling;
  template: WorkspaceQuickStartTemplateDto;
}

export const emptyProjectForm: ProjectForm = { name: '', location: '', handling: 'copy-in', template: 'empty' };

/** Why the last Create was refused, and the field it is about (null: none of them). */
interface Refusal {
  field: QuickStartField | null;
  message: string;
}

/** How many refusals each field has had: its element is new with each (see `fieldKey`). */
type Refused = Record<QuickStartField, number>;

/**
 * The rail's row of a project, by its name button. A successful quick start
 * selects the project it made, so the selected row stands in when the
 * backend gave it another id; a folded rail has no rows, and then the
 * workbench's heading takes the focus.
 */
function projectRow(workspaceId: string): HTMLElement | null {
  return (
    document.querySelector<HTMLElement>(`.rail [data-workspace-id="${CSS.escape(workspaceId)}"] .project-name`) ??
    document.querySelector<HTMLElement>('.rail .project.selected .project-name')
  );
}

/**
 * The form outlives the dialog (it is kept by the frame) until a creation
 * succeeds; the review step does not: any edit or closing asks for it again.
 */
export function CreateProjectDialog({
  form,
  setForm,
  onClose,
}: {
  form: ProjectForm;
  setForm: (f: ProjectForm) => void;
  onClose: () => void;
}) {
  const { frame, workspaces } = usePage();
  const state = usePageState('busy');
  const [reviewed, setReviewed] = useState(false);
  // The id of the project being made; once made, the dialog hands the focus to its row.
  const made = useRef<string | null>(null);
  const busy = state.busy.quickStart;
  // A refusal takes the focus to its field, marked invalid and described by the
  // notice's words (which no live region says then); without a field, back to
  // Create, which the busy call had shut.
  const [refusal, setRefusalState] = useState<Refusal | null>(null);
  const [refused, setRefused] = useState<Refused>({ name: 0, location: 0 });
  const setRefusal = (next: Refusal | null) => {
    if (next?.field) setRefused((r) => ({ ...r, [next.field as QuickStartField]: r[next.field as QuickStartField] + 1 }));
    setRefusalState(next);
  };
  // A refused field is drawn anew, with its refusal as its description from
  // its first moment. A field whose description changes while it has the
  // focus, or as it takes it, is read twice by a screen reader (chromium
  // tells of the change apart from the focus, and Orca reads it out on its
  // own); a new element has no description that changed. Clearing the
  // refusal keeps the element, so typing on in it never loses the caret.
  const fieldKey = (field: QuickStartField) => `${field}-${refused[field]}`;
  const fields = { name: useRef<HTMLInputElement>(null), location: useRef<HTMLInputElement>(null) };
  const createButton = useRef<HTMLButtonElement>(null);
  const messageId = useId();
  const nameId = useId();
  const locationId = useId();
  useEffect(() => {
    if (refusal === null) return;
    (refusal.field === null ? createButton : fields[refusal.field]).current?.focus();
    // Only a new refusal moves the focus; the refs stay the same elements.
  }, [refusal]);
  const invalid = (field: QuickStartField) =>
    refusal?.field === field ? { 'aria-invalid': true, 'aria-describedby': messageId } : {};
  const refusalMessage = (field: QuickStartField) =>
    refusal?.field === field && (
      <p className="note field-error" id={messageId}>
        {refusal.message}
      </p>
    );
  const edit = (change: Partial<ProjectForm>) => {
    setReviewed(false);
    setRefusal(null);
    setForm({ ...form, ...change });
  };
  const ready = form.name.trim() !== '' && form.location.trim() !== '' && form.handling === 'copy-in' && !busy;

  const browse = async () => {
    const path = await workspaces.chooseProjectFolder();
    if (path !== null) edit({ location: path, name: form.name.trim() === '' ? lastSegment(path) : form.name });
  };

  const create = async () => {
    if (form.name.trim() === '' || form.location.trim() === '') {
      const [title, detail] = ['Workspace details needed', 'Add a name and a local folder.'];
      frame.notify({ tone: 'warning', title, detail, saidByFocus: true });
      setRefusal({ field: form.name.trim() === '' ? 'name' : 'location', message: noticeSentence(title, detail) });
      return;
    }
    if (form.handling !== 'copy-in') {
      setReviewed(false);
      frame.notify({
        tone: 'warning',
        title: 'Use a safe copy',
        detail: 'Quick starts create a managed project folder. Choose Keep a safe copy to continue.',
      });
      return;
    }
    if (!reviewed) {
      setReviewed(true);
      frame.notify({
        tone: 'info',
        title: 'Review step ready',
        detail: 'Folder handling was checked locally. Choose Create again to finish.',
      });
      return;
    }
    const workspaceId = quickStartWorkspaceId(form.name, Date.now());
    // Set before the call: its success closes the dialog, maybe before the answer is back here.
    made.current = workspaceId;
    const outcome = await workspaces.createQuickStart({
      workspaceId,
      name: form.name.trim(),
      location: form.location.trim(),
      template: form.template,
    });
    if (outcome?.created === true) {
      setForm({ ...emptyProjectForm, template: form.template });
      return;
    }
    made.current = null;
    if (outcome !== undefined) setRefusal({ field: outcome.field, message: outcome.message });
  };

  const steps = [
    ['Local folder check', 'No network or external service is used.'],
    ['Review before create', reviewed ? 'Ready to create the managed project.' : 'Choose Create once to review the local plan.'],
    ['Finish locally', 'Durable creation starts only after this review step.'],
  ];

  return (
    <Dialog
      title="Create project"
      subtitle="Create a local starter project. Your work stays on this device."
      onClose={onClose}
      returnFocus={() => (made.current === null ? null : projectRow(made.current))}
      footer={
        <>
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="primary" disabled={!ready} ref={createButton} onClick={() => void create()}>
            {busy ? 'Creating…' : 'Create'}
          </button>
        </>
      }
    >
      {/* Each label names its field by its text alone, tied to it by id. A label that
          holds its field gives the field a name that, in the desktop window (WebKitGTK),
          takes in the field's placeholder ("Project name My project"); one that held the
          Browse… button too named the field by both, and with Orca running the page
          stopped answering while the field was typed in. */}
      <div className="field">
        <label htmlFor={nameId}>Project name</label>
        <input
          key={fieldKey('name')}
          id={nameId}
          ref={fields.name}
          value={form.name}
          placeholder="My project"
          onChange={(e) => edit({ name: e.target.value })}
          {...invalid('name')}
        />
      </div>
      {refusalMessage('name')}
      <div className="field">
        <label htmlFor={locationId}>Location</label>
        <span className="row">
          <input
            key={fieldKey('location')}
            id={locationId}
            ref={fields.location}
            value={form.location}
            placeholder="Choose where to create the project"
            onChange={(e) => edit({ location: e.target.value })}
            {...invalid('location')}
          />
          <button type="button" onClick={() => void browse()}>
            Browse…
          </button>
        </span>
      </div>
      {refusalMessage('location')}
      <fieldset className="choices">
        <legend>How should we use this folder?</legend>
        {handlings.map((h) => (
          <label key={h.id} className={form.handling === h.id ? 'choice on' : 'choice'}>
            <input type="radio" name="handling" checked={form.handling === h.id} onChange={() => edit({ handling: h.id })} />
            <strong>{h.title}</strong>
            <span className="muted">{h.detail}</span>
          </label>
        ))}
      </fieldset>
      {form.handling === 'reference-in-place' && (
        <p className="note">Use in place is queued until the write-safe local mode is available. Keep a safe copy to continue.</p>
      )}
      <fieldset className="choices">
        <legend>Start from</legend>
        {templates.map((t) => (
          <label key={t.id} className={form.template === t.id ? 'choice on' : 'choice'}>
            <input type="radio" name="template" checked={form.template === t.id} onChange={() => edit({ template: t.id })} />
            <span className="glyph">{t.glyph}</span>
            <strong>{t.title}</strong>
            <span className="muted">{t.detail}</span>
          </label>
        ))}
      </fieldset>
      <ol className="steps">
        {steps.map(([title, detail]) => (
          <li key={title}>
            <strong>{title}</strong>
            <span className="muted">{detail}</span>
          </li>
        ))}
      </ol>
    </Dialog>
  );
}
