# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the probes, files compiled as the code of one folder is: the one
# that includes only what its folder may use must build; those that include
# SDL outside the devices, or a folder above their own, must fail on the
# guard. Run with -DBUILD=DIR.
cmake_minimum_required(VERSION 3.25)
function(build_probe name result output)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target kivo_layer_probe_${name}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} ${rc} PARENT_SCOPE)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

build_probe(allowed rc out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the probe that includes only what the game may use does not build:\n${out}")
endif()
# Each probe that must fail, and the words of the guard it must fail on.
set(refused
  "sdl=only the platform's devices may include SDL"
  "sdl2=only the platform's devices may include SDL"
  "room_above=platform/dos may not include platform/session/net.h"
  "game_above=input may not include frontend/title.h")
foreach(entry IN LISTS refused)
  string(FIND "${entry}" "=" at)
  string(SUBSTRING "${entry}" 0 ${at} probe)
  math(EXPR after "${at} + 1")
  string(SUBSTRING "${entry}" ${after} -1 guard)
  build_probe(${probe} rc out)
  if(rc EQUAL 0)
    message(SEND_ERROR "the probe ${probe} builds")
  elseif(NOT out MATCHES "${guard}")
    message(SEND_ERROR "the probe ${probe} failed, but not on the guard:\n${out}")
  endif()
endforeach()
