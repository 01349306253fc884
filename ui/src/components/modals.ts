import { createContext } from 'react';

/** Whether a modal is open: the frame's notice then stands above it, out of the part made inert. */
export const ModalOpen = createContext(false);
/** How a modal tells the frame it is open; the answer tells it that it closed. */
export const ModalRegistry = createContext<() => () => void>(() => () => undefined);
