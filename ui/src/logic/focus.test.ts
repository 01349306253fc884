import { describe, expect, it } from 'vitest';
import { menuStep, returnTarget, trappedTab } from './focus';

describe('Tab in a dialog', () => {
  it.each([
    ['forward from the last control reaches the first', 3, 4, false, 0],
    ['backward from the first control reaches the last', 0, 4, true, 3],
    ['forward inside is the browser’s own step', 1, 4, false, null],
    ['backward inside is the browser’s own step', 3, 4, true, null],
    ['from the dialog itself forward, the first', -1, 4, false, 0],
    ['from the dialog itself backward, the last', -1, 4, true, 3],
    ['a lone control keeps the focus', 0, 1, false, 0],
    ['without controls the dialog keeps it', -1, 0, false, -1],
  ])('%s', (_name, index, count, backwards, next) => {
    expect(trappedTab(index, count, backwards)).toBe(next);
  });
});

describe('the focus after a dialog', () => {
  const node = (name: string, isConnected: boolean) => ({ name, isConnected });
  const opener = node('opener', true);
  const gone = node('menu item', false);
  const menuButton = node('menu button', true);
  it.each([
    ['goes back to the opener', [opener, menuButton], opener],
    ['goes to the menu’s button when the opener was a menu item', [gone, menuButton], menuButton],
    ['stays where it is when neither is left', [gone, node('menu button', false)], null],
    ['stays where it is without an opener', [null, null], null],
  ])('%s', (_name, candidates, target) => {
    expect(returnTarget(candidates)).toBe(target);
  });
});

describe('keys in a menu', () => {
  it.each([
    ['Down steps to the next item', 'ArrowDown', 1, 4, 2],
    ['Down from the last item comes round to the first', 'ArrowDown', 3, 4, 0],
    ['Down with no item focused takes the first', 'ArrowDown', -1, 4, 0],
    ['Up steps to the item before', 'ArrowUp', 2, 4, 1],
    ['Up from the first item comes round to the last', 'ArrowUp', 0, 4, 3],
    ['Up with no item focused takes the last', 'ArrowUp', -1, 4, 3],
    ['Home takes the first', 'Home', 2, 4, 0],
    ['End takes the last', 'End', 1, 4, 3],
    ['another key is left to the item', 'Enter', 1, 4, null],
    ['a menu without items moves nothing', 'ArrowDown', -1, 0, null],
  ])('%s', (_name, key, index, count, next) => {
    expect(menuStep(key, index, count)).toBe(next);
  });
});
