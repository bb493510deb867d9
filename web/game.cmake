# SPDX-License-Identifier: GPL-2.0-or-later
# The game for the browser, under emcmake: kivo.js and kivo.wasm, which the
# page (web/index.html, web/page.js) loads. cmake/web.cmake, in a native
# build, configures this build and gathers the page around it.

# The page puts the data set in /data, beside the program's /this.program.
target_compile_definitions(kivo_files PRIVATE KIVO_DATA_FROM_BIN="data")
# No build path reaches the output, so that every build gives the same bytes.
target_compile_options(kivo PRIVATE "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")

find_library(KIVO_NATIVE_LIBM kivo-libm REQUIRED)
target_link_libraries(kivo PRIVATE ${KIVO_NATIVE_LIBM})

set(KIVO_PAGE_LIBRARIES ${CMAKE_SOURCE_DIR}/web/deps/sdl2-glue.js ${CMAKE_SOURCE_DIR}/web/library.js
  ${CMAKE_SOURCE_DIR}/web/post.js)
# ntohs too: emscripten 3.1.6's socket calls, which the search for games on
# the local network links (and the page never makes), need it from the C
# library and do not ask for it.
set(KIVO_PAGE_EXPORTS _main,_kivo_page_key,_kivo_page_touch,_ntohs)
target_link_options(kivo PRIVATE
  # createKivo() makes the program; the page starts it once the data is in.
  -sMODULARIZE=1 -sEXPORT_NAME=createKivo -sINVOKE_RUN=0 -sENVIRONMENT=web
  "-sEXPORTED_RUNTIME_METHODS=[callMain,FS,ENV]" "-sEXPORTED_FUNCTIONS=[${KIVO_PAGE_EXPORTS}]"
  # The end of the program runs its atexit work: the record and the sound
  # copy are finished, as natively.
  -sEXIT_RUNTIME=1
  -sALLOW_MEMORY_GROWTH=1
  # The browser's WebSocket, the page's way to an online session.
  -lwebsocket.js
  # The trigonometry of the native C library (web/deps/build.sh, libm), so
  # that libsoxr resamples every sample as natively.
  -Wl,--wrap=sin,--wrap=sinf,--wrap=cosf,--wrap=sincosf
  # Every wait of the game ends in the host's idle sleep, which gives the
  # browser its turn there (web/library.js).
  -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=65536 "-sASYNCIFY_IMPORTS=[kivo_page_sleep]"
  "SHELL:--js-library ${CMAKE_SOURCE_DIR}/web/deps/sdl2-glue.js"
  "SHELL:--js-library ${CMAKE_SOURCE_DIR}/web/library.js"
  "SHELL:--post-js ${CMAKE_SOURCE_DIR}/web/post.js")
set_property(TARGET kivo APPEND PROPERTY LINK_DEPENDS ${KIVO_PAGE_LIBRARIES})
