// The page's keys (web/keys.js) give the codes the desktop program reads for the same keys.
'use strict';
const assert = require('assert');
const path = require('path');
const { translate } = require(path.join(__dirname, '../../web/keys.js'));

const SHIFT = 1, CTRL = 2;
// A keydown, and what the program must read: its codes and shift states, or null when
// the key is the browser's.
const cases = [
  [{ key: 'a', code: 'KeyA' }, [97], 0],
  [{ key: 'Z', code: 'KeyZ', shiftKey: true }, [90], 0],
  [{ key: '1', code: 'Digit1' }, [49], 0],
  [{ key: '7', code: 'Numpad7' }, [55], 0],            // the keypad with Num Lock
  [{ key: ' ', code: 'Space' }, [32], 0],
  [{ key: '{', code: 'BracketLeft', shiftKey: true }, [123], 0],
  [{ key: 'é', code: 'KeyE' }, [130], 0],              // code page 437
  [{ key: '€', code: 'KeyE' }, null],                   // none there
  [{ key: 'Enter', code: 'Enter' }, [13], 0],
  [{ key: 'Enter', code: 'NumpadEnter' }, [13], 0],
  [{ key: 'Escape', code: 'Escape' }, [27], 0],
  [{ key: 'Backspace', code: 'Backspace' }, [8], 0],
  [{ key: 'Tab', code: 'Tab' }, [9], 0],
  [{ key: 'Tab', code: 'Tab', shiftKey: true }, [9], 0],
  [{ key: 'a', code: 'KeyA', ctrlKey: true }, [1], 0],  // Ctrl+A is 1, as on the PC
  [{ key: 'z', code: 'KeyZ', ctrlKey: true }, [26], 0],
  [{ key: 'ArrowUp', code: 'ArrowUp' }, [0, 72], 0],
  [{ key: 'ArrowDown', code: 'Numpad2' }, [0, 80], 0],   // the keypad without Num Lock
  [{ key: 'ArrowLeft', code: 'ArrowLeft', shiftKey: true }, [0, 75], SHIFT],
  [{ key: 'ArrowRight', code: 'ArrowRight', ctrlKey: true }, [0, 77], CTRL],
  [{ key: 'PageUp', code: 'PageUp' }, [0, 73], 0],
  [{ key: 'PageDown', code: 'PageDown' }, [0, 81], 0],
  [{ key: 'Home', code: 'Home' }, [0, 71], 0],
  [{ key: 'End', code: 'End' }, [0, 79], 0],
  [{ key: 'Insert', code: 'Insert' }, [0, 82], 0],
  [{ key: 'Delete', code: 'NumpadDecimal' }, [0, 83], 0],
  [{ key: 'F1', code: 'F1' }, [0, 59], 0],
  [{ key: 'F5', code: 'F5' }, [0, 63], 0],
  [{ key: 'F10', code: 'F10' }, [0, 68], 0],
  [{ key: 'F11', code: 'F11' }, null],                  // the browser's full screen
  [{ key: 'F12', code: 'F12' }, null],
  [{ key: 'Shift', code: 'ShiftLeft', shiftKey: true }, null],
  [{ key: 'a', code: 'KeyA', altKey: true }, null],     // the browser's menus
];

let passed = 0, failed = 0;
for (const [event, codes, modifiers] of cases) {
  const got = translate(event);
  const want = codes === null ? null : { codes, modifiers };
  try {
    assert.deepStrictEqual(got && { codes: got.codes, modifiers: got.modifiers }, want);
    ++passed;
  } catch (e) {
    ++failed;
    console.log(`FAILED: ${JSON.stringify(event)}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
  }
}
const full = translate({ key: 'Enter', code: 'Enter', altKey: true });
if (full && full.fullScreen && full.codes.length === 0) ++passed;
else { ++failed; console.log('FAILED: Alt+Enter toggles full screen and types nothing'); }
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
