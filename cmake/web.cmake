# SPDX-License-Identifier: GPL-2.0-or-later
# The web page of the game (KIVO_WEB), beside a native build: the libraries
# for WebAssembly from Debian's source packages (web/deps/build.sh, into
# web-deps/), the game built for the browser with Debian's emscripten (an
# emcmake build of this tree in web-game/, web/game.cmake), and the page in
# web/: index.html, page.js, kivo.js, kivo.wasm and kivo.data, the data set
# of this build's kivo-mkdata. Every step is kept in the build tree and
# redone only when its inputs change.
include(ExternalProject)

find_program(KIVO_EMCMAKE emcmake REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

cmake_host_system_information(RESULT KIVO_JOBS QUERY NUMBER_OF_LOGICAL_CORES)
set(KIVO_WEB_DEPS ${CMAKE_BINARY_DIR}/web-deps)
set(KIVO_WEB_GAME ${CMAKE_BINARY_DIR}/web-game)
set(KIVO_WEB_DIR ${CMAKE_BINARY_DIR}/web)
# emcc's JS optimiser loads Debian's acorn from /usr/share/nodejs (see
# web/deps/README.md); pkg-config reads the libraries' own files alone, never
# the system's.
set(KIVO_WEB_ENV ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs
    PKG_CONFIG_LIBDIR=${KIVO_WEB_DEPS}/prefix/lib/pkgconfig PKG_CONFIG_PATH=)

# The libraries' build is stamped library by library, so that it costs
# nothing once done; the game's build is make's own.
ExternalProject_Add(kivo_web_game
  SOURCE_DIR ${CMAKE_SOURCE_DIR}
  BINARY_DIR ${KIVO_WEB_GAME}
  STAMP_DIR ${CMAKE_BINARY_DIR}/web-stamps
  CONFIGURE_COMMAND ${KIVO_WEB_ENV} ${CMAKE_SOURCE_DIR}/web/deps/build.sh ${KIVO_WEB_DEPS}
    COMMAND ${KIVO_WEB_ENV} ${KIVO_EMCMAKE} ${CMAKE_COMMAND} -S ${CMAKE_SOURCE_DIR} -B ${KIVO_WEB_GAME}
      -DCMAKE_BUILD_TYPE=Release -DKIVO_TESTS=OFF -DCMAKE_FIND_ROOT_PATH=${KIVO_WEB_DEPS}/prefix
  BUILD_COMMAND ${KIVO_WEB_ENV} ${CMAKE_SOURCE_DIR}/web/deps/build.sh ${KIVO_WEB_DEPS}
    COMMAND ${KIVO_WEB_ENV} ${CMAKE_COMMAND} --build ${KIVO_WEB_GAME} --target kivo --parallel ${KIVO_JOBS}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  USES_TERMINAL_CONFIGURE ON
  BUILD_BYPRODUCTS ${KIVO_WEB_GAME}/kivo.js ${KIVO_WEB_GAME}/kivo.wasm)

add_custom_command(OUTPUT ${KIVO_WEB_DIR}/kivo.data
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/web/pack_data.py ${KIVO_DATA_DIR} ${KIVO_WEB_DIR}/kivo.data
  DEPENDS ${KIVO_DATA_DIR}/.stamp ${CMAKE_SOURCE_DIR}/web/pack_data.py
  COMMENT "Packing the data set for the web page")

# The QR code of a room's link is drawn by Debian's qrcode-generator.
find_file(KIVO_QRCODE_JS qrcode.js PATHS /usr/share/javascript/qrcode-generator NO_DEFAULT_PATH REQUIRED)
set(KIVO_PAGE_FILES ${CMAKE_SOURCE_DIR}/web/index.html ${CMAKE_SOURCE_DIR}/web/page.js ${CMAKE_SOURCE_DIR}/web/page.css
  ${CMAKE_SOURCE_DIR}/web/online.js ${KIVO_QRCODE_JS})
add_custom_target(kivo_web ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${KIVO_PAGE_FILES} ${KIVO_WEB_GAME}/kivo.js ${KIVO_WEB_GAME}/kivo.wasm
    ${KIVO_WEB_DIR}
  DEPENDS ${KIVO_WEB_DIR}/kivo.data ${KIVO_PAGE_FILES}
  COMMENT "Gathering the web page in ${KIVO_WEB_DIR}")
add_dependencies(kivo_web kivo_web_game)
