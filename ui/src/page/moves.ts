// The steps that change a slice and the rest of the page together, or that
// several areas take alike, written once from the slices' own transitions
// and those of ./reducer.
import type { HandoffOpenResp, ReviewPacketSummaryDto } from '../api';
import type { Notice } from '../logic/runtime';
import { entityTabChosen, navigated, noticeShown, packetSelected } from './reducer';
import { inSlice } from './state';
import type { PageState } from './state';
import { deviceKeptPending, handoffOpened, keptPendingNotice } from './team';

/** The workbench's Review tab, with `packetId` selected; without one the selection stays. */
export function reviewOpened(s: PageState, packetId: string | null): PageState {
  return entityTabChosen(packetId === null ? s : packetSelected(s, packetId), 'review');
}

/** After a Customize action staged a packet and the full load ended: the packet in the workbench's Review tab. */
export function packetStaged(s: PageState, packetId: string): PageState {
  return reviewOpened(navigated(s, 'workbench'), packetId);
}

/** After an accept: the new packet list, the staged packet selected, the Review tab. */
export function handoffAccepted(s: PageState, packets: ReviewPacketSummaryDto[], stagedId: string | null): PageState {
  const notice: Notice = { tone: 'success', title: 'Review packet ready', detail: `${stagedId ?? 'Accepted handoff'} is ready for review.` };
  return noticeShown(reviewOpened({ ...s, packets }, stagedId), notice);
}

/** The preview's accept changes no files: the Review tab, and what it would have done. */
export function handoffAcceptPreviewed(s: PageState): PageState {
  const notice: Notice = { tone: 'success', title: 'Review packet ready', detail: 'Preview mode shows the handoff route without changing local files.' };
  return noticeShown(reviewOpened(s, null), notice);
}

/** An opened handoff, shown in the Team tab. */
export function handoffShown(s: PageState, opened: HandoffOpenResp): PageState {
  return entityTabChosen(inSlice('team', (t) => handoffOpened(t, opened))(s), 'team');
}

export function deviceLeftPending(s: PageState, deviceId: string): PageState {
  return noticeShown(inSlice('team', (t) => deviceKeptPending(t, deviceId))(s), keptPendingNotice(deviceId));
}
