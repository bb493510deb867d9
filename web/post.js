// SPDX-License-Identifier: GPL-2.0-or-later
// Runs main() to its end. A main() that has slept (Asyncify) returns to
// nobody, so its status would end nothing: it then ends the program as a
// return from main() does, atexit work included.
//
// Link with: --post-js web/post.js
Module['runMain'] = function(args) {
  callMain(args);
  if (!Asyncify.currData) return;
  Asyncify.whenDone().then(function(status) {
    try {
      exit(status);
    } catch (e) {
      if (!(e instanceof ExitStatus)) throw e;
    }
  });
};
