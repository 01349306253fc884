import type { ReviewPacketSummaryDto } from '../api';
import { counted } from '../logic/counts';
import { statusText } from '../logic/ids';
import { packetTitle } from '../logic/packets';
import { usePage, usePageState } from '../page/context';
import { PAIRING_STEPS } from '../page/team';
import type { TeamActionKind } from '../page/team';
import { sendPacketId } from '../page/useTeam';

/** An id cut to its card, with its whole text as the title. */
function Id({ text, muted = false }: { text: string; muted?: boolean }) {
  return (
    <span className={muted ? 'mono muted id' : 'mono id'} title={text}>
      {text}
    </span>
  );
}

/** The Team tab: send for review, the handoff inbox, presence, pairing and the opened handoff. */
export function TeamTab() {
  const { team } = usePage();
  const state = usePageState('busy', 'packets', 'runtime', 'team', 'workspaces');
  const t = state.team;
  const busy = state.busy.team;
  // While a load runs, or any team action, every team button rests.
  const off = busy !== null || state.runtime === 'loading';
  const running = (action: TeamActionKind, id?: string) => busy?.action === action && (id === undefined || busy.id === id);
  const packets = state.packets.list.filter((p) => p.workspaceId === state.workspaces.selectedId);
  const chosen = sendPacketId(state);
  // A packet by its name among the matter's packets and its state in words, never its id.
  const label = (p: ReviewPacketSummaryDto) => `${packetTitle(p, packets)} - ${statusText(p.status)}`;
  const chosenPacket = packets.find((p) => p.packetId === chosen);
  return (
    <div className="team-tab" data-testid="team-tab">
      <header className="row">
        <div>
          <h3>Team</h3>
          <span className="muted">Handoffs</span>
        </div>
        {/* The tab has a Refresh for each of its lists; each is named for the list it refreshes. */}
        <button type="button" aria-label="Refresh handoffs" disabled={off} onClick={() => void team.refresh('inbox')}>
          Refresh
        </button>
      </header>
      <div className="cards team-cards">
        <section className="card" aria-label="Send for review">
          <h3>
            Send for review <span className="muted">Outbound handoff</span>
          </h3>
          <label>
            Review packet
            <select
              value={chosen ?? ''}
              title={chosenPacket ? label(chosenPacket) : undefined}
              disabled={packets.length === 0 || off}
              onChange={(e) => team.choosePacket(e.target.value)}
            >
              {packets.length === 0 && <option value="">No review packets</option>}
              {packets.map((p) => (
                <option key={p.packetId} value={p.packetId} title={label(p)}>
                  {label(p)}
                </option>
              ))}
            </select>
          </label>
          <button type="button" disabled={off} onClick={team.send}>
            {running('send') ? 'Preparing' : 'Send for review'}
          </button>
          {state.runtime === 'preview' && <p className="muted">Preview data is read-only.</p>}
        </section>

        <section className="card" aria-label="Handoff inbox">
          <h3>
            Handoff inbox <span className="muted">{`${t.inbox.length} waiting`}</span> <span className="pill">Review gated</span>
          </h3>
          {t.inbox.length === 0 && <p className="muted">No handoffs are waiting.</p>}
          <ul>
            {t.inbox.map((item) => (
              <li key={item.bundleId} data-testid="handoff-item">
                <Id text={item.bundleId} /> <span className="muted">{item.sourceDeviceId}</span>{' '}
                {item.reviewPacketId !== null ? <Id text={item.reviewPacketId} /> : <span>Review packet pending</span>}{' '}
                <span className="pill">{item.status}</span>{' '}
                <button type="button" disabled={off} onClick={() => team.open(item.bundleId)}>
                  {running('open', item.bundleId) ? 'Opening' : 'Open handoff'}
                </button>
              </li>
            ))}
          </ul>
        </section>

        <section className="card" aria-label="Presence">
          <h3>
            Presence <span className="muted">{counted(t.presence.length, 'device')}</span>{' '}
            <button type="button" aria-label="Refresh presence" disabled={off} onClick={() => void team.refresh('presence')}>
              Refresh
            </button>
          </h3>
          {t.presence.length > 0 && (
            <p className="row">
              <span className="pill">{t.viewFreshnessLabel}</span> <span className="pill">{t.sharingLabel}</span>
            </p>
          )}
          {t.presence.length === 0 && <p className="muted">No presence yet.</p>}
          <ul>
            {t.presence.map((d) => (
              <li key={d.deviceId} data-testid="presence-device">
                <strong>{d.displayName}</strong> <span className="muted">{`${d.status} - ${d.lastSeenLabel}`}</span>{' '}
                <span>{d.advisoryLeaseLabel}</span> <span className="muted">{d.shareStoreStatusLabel}</span>
                {d.waitingPacketId !== null && (
                  <>
                    {' '}
                    <Id text={`Waiting for ${d.waitingPacketId}`} />
                  </>
                )}
              </li>
            ))}
          </ul>
        </section>

        <section className="card" aria-label="Pair device">
          <h3>
            Pair device <span className="muted">Local-network pairing</span>{' '}
            <button type="button" aria-label="Refresh pairing" disabled={off} onClick={() => void team.refresh('pairing')}>
              Refresh
            </button>
          </h3>
          <ol className="pairing-steps">
            {PAIRING_STEPS.map((label, i) => {
              const n = i + 1;
              const mark = n < t.pairingStep ? 'done' : n === t.pairingStep ? 'current' : 'todo';
              return (
                <li key={label} data-step={mark} aria-current={mark === 'current' ? 'step' : undefined}>
                  {n}. {label}
                </li>
              );
            })}
          </ol>
          <label>
            Device name
            <input value={t.deviceName} placeholder="Joining device" onChange={(e) => team.setDeviceName(e.target.value)} />
          </label>
          <button type="button" disabled={off} onClick={team.createInvitation}>
            {running('pairingBegin') ? 'Creating' : 'Create invitation'}
          </button>
          {t.invitation !== null && (
            <dl className="facts" data-testid="invitation">
              <dt>Code</dt>
              <dd className="mono">{t.invitation.invitationCode}</dd>
              <dt>Channel</dt>
              <dd className="mono">{t.invitation.channelId}</dd>
              <dt>Expires</dt>
              <dd className="mono">{t.invitation.expiresAt}</dd>
            </dl>
          )}
          {t.pairingDevices.length === 0 && <p className="muted">No devices are waiting.</p>}
          <ul>
            {t.pairingDevices.map((d) => {
              const trusted = d.trustStatus === 'Trusted';
              return (
                <li key={d.deviceId} data-testid="pairing-device">
                  <strong>{d.displayName}</strong> <Id text={d.deviceId} muted /> <span className="pill">{d.trustStatus}</span>{' '}
                  <button type="button" disabled={off || trusted} onClick={() => team.keepPending(d.deviceId)}>
                    Keep pending
                  </button>{' '}
                  <button type="button" disabled={off || trusted} onClick={() => team.approve(d.deviceId)}>
                    {running('pairingApprove', d.deviceId) ? 'Approving' : 'Approve trusted'}
                  </button>
                </li>
              );
            })}
          </ul>
        </section>

        <section className="card" aria-label="Opened handoff">
          {t.opened === null ? (
            <p className="muted">No handoff open.</p>
          ) : (
            <>
              <h3>
                <Id text={t.opened.bundleId} /> <span className="muted">Validated handoff</span>{' '}
                <span className="pill">Ready for review</span>
              </h3>
              <dl className="facts">
                <dt>Workspace</dt>
                <dd className="mono">{t.opened.workspaceId}</dd>
                <dt>From device</dt>
                <dd className="mono">{t.opened.sourceDeviceId}</dd>
                <dt>Review packet</dt>
                <dd className="mono">{t.opened.reviewPacketIds.join(', ')}</dd>
                <dt>Save points</dt>
                <dd>{t.opened.checkpointCount}</dd>
                <dt>Trust check</dt>
                <dd>{t.opened.uiState}</dd>
              </dl>
              <p className="muted">Apply accepted changes from Review.</p>
              <div className="row">
                <button type="button" disabled={off} onClick={() => t.opened && team.reject(t.opened.bundleId)}>
                  {running('reject') ? 'Returning' : 'Return comments'}
                </button>
                <button type="button" disabled={off} onClick={() => t.opened && team.accept(t.opened.bundleId)}>
                  {running('accept') ? 'Accepting' : 'Accept handoff'}
                </button>
              </div>
            </>
          )}
        </section>
      </div>
    </div>
  );
}
