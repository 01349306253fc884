import type { CustomizeCatalogEntryDto } from '../api';
import { SECTIONS, SECTION_NOTES, STATUS_FILTERS, sectionLabel, statusLabel, visibleEntries } from '../logic/customize';
import type { PackageAction, SectionId, SortOrder, StatusFilter } from '../logic/customize';
import { usePage, usePageState, useSelectedWorkspace } from '../page/context';
import { shownCatalogEntry } from '../page/useCustomize';
import { InlineError } from './InlineError';
import { Pill } from './Pill';

const PACKAGE_BUTTONS: readonly { action: PackageAction; label: string }[] = [
  { action: 'install', label: 'Review install' },
  { action: 'update', label: 'Review update' },
  { action: 'rollback', label: 'Review rollback' },
];

function List({ title, items }: { title: string; items: readonly string[] }) {
  return (
    <div className="customize-list">
      <h3>{title}</h3>
      <ul>
        {items.map((item, i) => (
          <li key={i}>{item}</li>
        ))}
      </ul>
    </div>
  );
}

function Actions({ entry }: { entry: CustomizeCatalogEntryDto }) {
  const { customize } = usePage();
  const state = usePageState('busy', 'customize', 'workspaces');
  const busy = state.busy.customize;
  const disabled = state.workspaces.selectedId === null || busy !== null;
  let buttons;
  if (entry.section === 'tavrins') {
    buttons = (
      <button type="button" disabled={disabled} onClick={() => void customize.run(entry)}>
        {busy === 'run' ? 'Running' : 'Run'}
      </button>
    );
  } else if (entry.section === 'packs') {
    buttons = PACKAGE_BUTTONS.map(({ action, label }) => (
      <button type="button" key={action} disabled={disabled} onClick={() => void customize.stage(entry, action)}>
        {busy === action ? 'Staging' : label}
      </button>
    ));
  } else {
    buttons = (
      <button type="button" disabled>
        {entry.section === 'connectors' ? 'Setup gates later' : 'Inspect only'}
      </button>
    );
  }
  return (
    <div className="customize-actions">
      {state.workspaces.selectedId === null && <p className="muted">Choose a workspace to stage governed actions.</p>}
      <div className="row">{buttons}</div>
      {state.customize.actionError !== null && <InlineError text={state.customize.actionError} />}
    </div>
  );
}

function Detail({ entry }: { entry: CustomizeCatalogEntryDto | null }) {
  if (entry === null) return <p className="muted">Select a capability to inspect it.</p>;
  return (
    <article className="customize-detail" data-testid="customize-detail">
      <Pill>{statusLabel(entry.status)}</Pill>
      <h2>{entry.title}</h2>
      <p>{entry.summary}</p>
      <dl>
        <dt>Source</dt>
        <dd>{entry.sourceLabel}</dd>
        <dt>Type</dt>
        <dd>{sectionLabel(entry.section)}</dd>
      </dl>
      <List title="Examples" items={entry.examples} />
      <List title="Capabilities" items={entry.capabilities} />
      <List title="Related" items={entry.related} />
      {Object.hasOwn(SECTION_NOTES, entry.section) && <p className="note">{SECTION_NOTES[entry.section as SectionId]}</p>}
      {entry.section === 'packs' && <p className="note">Publisher and content hash are catalog labels; no signature or digest was checked.</p>}
      <Actions entry={entry} />
    </article>
  );
}

export function CustomizeView() {
  const { frame, customize } = usePage();
  const state = usePageState('customize');
  const selectedWorkspace = useSelectedWorkspace();
  const c = state.customize;
  const cards = visibleEntries(c.entries, c);
  const listed = shownCatalogEntry(state);
  const shown = listed !== null && c.detail?.id === listed.id ? c.detail : listed;
  const label = sectionLabel(c.section);
  let count = 'From local catalog projection';
  if (c.loading) count = 'Loading local catalog';
  else if (c.loadError !== null) count = 'Catalog unavailable';
  let message = null;
  if (c.loading && c.entries.length === 0) message = <p className="muted">Loading local catalog.</p>;
  else if (cards.length === 0) message = <p className="muted">No capabilities match this view.</p>;

  return (
    <section className="customize" data-testid="customize">
      <header className="view-head">
        <div>
          <p className="eyebrow">Customize</p>
          <h1>Workspace capabilities</h1>
          <p className="muted">{selectedWorkspace !== null ? 'Workspace scoped' : 'Preview scope'}</p>
        </div>
        <div className="row">
          {/* Named apart from the rail's "Workspaces", which leads to the same place. */}
          <button type="button" aria-label="Go to Workspaces" onClick={() => frame.navigate('library')}>
            Workspaces
          </button>
        </div>
      </header>
      <p className="muted" data-testid="customize-count">
        {count}
      </p>
      {c.loadError !== null && (
        <div className="error-block" role="alert">
          <h2>Catalog could not load</h2>
          <p>{c.loadError}</p>
        </div>
      )}
      <div className="customize-body">
        <nav className="customize-sections" aria-label="Sections">
          {SECTIONS.map((s) => (
            <button type="button" key={s.id} aria-pressed={s.id === c.section} onClick={() => customize.chooseSection(s.id)}>
              <strong>{s.label}</strong>
              <span className="muted">{s.detail}</span>
            </button>
          ))}
        </nav>
        <div className="customize-cards">
          <div className="customize-filters">
            <input
              type="search"
              aria-label={`Search ${label}`}
              placeholder={`Search ${label.toLowerCase()}`}
              value={c.search}
              onChange={(e) => customize.search(e.target.value)}
            />
            <label className="select-field">
              <span>Status</span>
              <select value={c.filter} onChange={(e) => customize.filter(e.target.value as StatusFilter)}>
                {STATUS_FILTERS.map((f) => (
                  <option key={f.id} value={f.id}>
                    {f.label}
                  </option>
                ))}
              </select>
            </label>
            <label className="select-field">
              <span>Sort</span>
              <select value={c.sort} onChange={(e) => customize.sort(e.target.value as SortOrder)}>
                <option value="recommended">Recommended</option>
                <option value="status">Status</option>
                <option value="name">Name</option>
              </select>
            </label>
          </div>
          <p className="muted">{cards.length} shown</p>
          {message}
          {cards.map((e) => (
            <button type="button" key={e.id} className="customize-card" aria-pressed={e.id === listed?.id} onClick={() => customize.choose(e.id)}>
              <Pill>{statusLabel(e.status)}</Pill>
              <strong>{e.title}</strong>
              <span>{e.summary}</span>
              <span className="muted">{e.subtitle}</span>
            </button>
          ))}
        </div>
        <Detail entry={shown} />
      </div>
    </section>
  );
}
