// SPDX-License-Identifier: GPL-2.0-or-later
// Makes SDL 2.26's Web Audio glue link with emscripten 3.1.6.
//
// SDL's audio driver (src/audio/emscripten/SDL_emscriptenaudio.c) calls
// autoResumeAudioContext() and dynCall() from EM_ASM blocks. Both are
// library functions of emscripten 3.1.6, but code inside EM_ASM tells the
// linker nothing, so neither is put in the output and opening an audio device
// throws "ReferenceError: autoResumeAudioContext is not defined" (and every
// audio callback "dynCall is not defined"). emscripten's own SDL2 port adds
// the two names to DEFAULT_LIBRARY_FUNCS_TO_INCLUDE; this file does the same
// for our SDL, the way emscripten's library_fs.js includes $FS.
//
// Link with: --js-library web/deps/sdl2-glue.js
DEFAULT_LIBRARY_FUNCS_TO_INCLUDE.push('$autoResumeAudioContext', '$dynCall');
