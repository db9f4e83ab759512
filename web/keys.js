// The browser's key events as the PC's key codes, the same the window backend makes of
// SDL's: a character types its code page 437 code, Enter 13, Escape 27, Backspace 8,
// Tab 9, Ctrl+letter 1..26, and a key without a character 0 and its scan code (with the
// Shift and Ctrl states beside it). Used by page.js, and by tests/web under node.
(function (root) {
  'use strict';

  var SHIFT_HELD = 1;
  var CTRL_HELD = 2;

  // Keys without a character and their PC scan codes.
  var SCAN = {
    ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77, PageUp: 73, PageDown: 81,
    Home: 71, End: 79, Insert: 82, Delete: 83,
    F1: 59, F2: 60, F3: 61, F4: 62, F5: 63, F6: 64, F7: 65, F8: 66, F9: 67, F10: 68
  };
  // The keypad without Num Lock (the browser then names the keys as above, but some
  // systems give the digit's code with key names like "Home"; both are covered by SCAN).

  // Code page 437 above 127, as Unicode: the characters a keyboard can type there.
  var CP437_HIGH =
    '\u00c7\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec\u00c4\u00c5' +
    '\u00c9\u00e6\u00c6\u00f4\u00f6\u00f2\u00fb\u00f9\u00ff\u00d6\u00dc\u00a2\u00a3\u00a5\u20a7\u0192' +
    '\u00e1\u00ed\u00f3\u00fa\u00f1\u00d1\u00aa\u00ba\u00bf\u2310\u00ac\u00bd\u00bc\u00a1\u00ab\u00bb' +
    '\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255d\u255c\u255b\u2510' +
    '\u2514\u2534\u252c\u251c\u2500\u253c\u255e\u255f\u255a\u2554\u2569\u2566\u2560\u2550\u256c\u2567' +
    '\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256b\u256a\u2518\u250c\u2588\u2584\u258c\u2590\u2580' +
    '\u03b1\u00df\u0393\u03c0\u03a3\u03c3\u00b5\u03c4\u03a6\u0398\u03a9\u03b4\u221e\u03c6\u03b5\u2229' +
    '\u2261\u00b1\u2265\u2264\u2320\u2321\u00f7\u2248\u00b0\u2219\u00b7\u221a\u207f\u00b2\u25a0\u00a0';

  function cp437(ch) {
    var c = ch.codePointAt(0);
    if (ch.length > 2 || (c > 0xffff ? ch.length !== 2 : ch.length !== 1)) return 0;
    if (c >= 32 && c < 127) return c;
    var i = CP437_HIGH.indexOf(ch);
    return i >= 0 ? 128 + i : 0;
  }

  // What a keydown types: { codes: [...], modifiers, fullScreen } or null when the
  // program takes nothing from it (the browser may then have it).
  function translate(e) {
    var ctrl = !!e.ctrlKey, alt = !!e.altKey, shift = !!e.shiftKey;
    if (e.key === 'Enter') {
      if (alt) return { codes: [], modifiers: 0, fullScreen: true };
      return { codes: [13], modifiers: 0 };
    }
    if (e.key === 'Escape') return { codes: [27], modifiers: 0 };
    if (e.key === 'Backspace') return { codes: [8], modifiers: 0 };
    if (e.key === 'Tab') return { codes: [9], modifiers: 0 };
    if (ctrl && !alt && /^Key[A-Z]$/.test(e.code || '')) {
      return { codes: [e.code.charCodeAt(3) - 64], modifiers: 0 };  // Ctrl+A is 1, as on the PC
    }
    var scan = SCAN[e.key];
    if (scan !== undefined) {
      return { codes: [0, scan], modifiers: (shift ? SHIFT_HELD : 0) | (ctrl ? CTRL_HELD : 0) };
    }
    // A character typed (AltGr gives characters too: Ctrl and Alt both held).
    if (e.key && (!ctrl || alt) && (!alt || ctrl)) {
      var code = cp437(e.key);
      if (code !== 0) return { codes: [code], modifiers: 0 };
    }
    return null;
  }

  var api = { translate: translate, cp437: cp437, SHIFT_HELD: SHIFT_HELD, CTRL_HELD: CTRL_HELD };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.VesperlynKeys = api;
})(this);
