// SPDX-License-Identifier: GPL-2.0-or-later
// The game's calls to its web page (platform/devices/page.cpp), each handed
// to the page's own object, Module.page, which web/page.js gives the module.
//
// Link with: --js-library web/library.js -sASYNCIFY_IMPORTS=[kivo_page_sleep]
mergeInto(LibraryManager.library, {
  kivo_page_open: function(scale, integer, fullscreen) {
    Module['page'].open(scale, !!integer, !!fullscreen);
  },
  // `rects`: `count` SDL_Rects, four ints each (x, y, w, h).
  kivo_page_present: function(pixels, width, height, rects, count) {
    Module['page'].present(HEAPU8.buffer, pixels, width, height, HEAP32.subarray(rects >> 2, (rects >> 2) + 4 * count));
  },
  kivo_page_toggle_fullscreen: function() {
    Module['page'].toggleFullscreen();
  },
  // The game's stack is put aside (Asyncify) while the browser runs, and
  // taken up again when the page wakes it.
  kivo_page_sleep: function(ms) {
    return Asyncify.handleSleep(function(wakeUp) {
      Module['page'].sleep(ms, wakeUp);
    });
  },
});
