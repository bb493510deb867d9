# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the probes, files compiled as the game's own code is: those that
# include SDL must fail on the guard, the one that includes what the game may
# use must build. Run with -DBUILD=DIR.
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
foreach(probe sdl sdl2)
  build_probe(${probe} rc out)
  if(rc EQUAL 0)
    message(SEND_ERROR "game code that includes SDL builds (probe ${probe})")
  elseif(NOT out MATCHES "only the platform layer may include SDL")
    message(SEND_ERROR "the probe ${probe} failed, but not on the guard:\n${out}")
  endif()
endforeach()
