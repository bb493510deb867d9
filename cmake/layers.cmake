# SPDX-License-Identifier: GPL-2.0-or-later
# The layers of the house. Each folder (and each room of the platform,
# platform/ROOM) is one library that names the folders it uses; what it may
# include is those and, through them, what they use. kivo_library makes the
# library and notes its uses; kivo_guard_layers, called once every library is
# known, gives each library a guard directory in front of the source tree
# that holds, for every header it may not include, a header of the same path
# that stops the build. Only platform/devices may include SDL.

include(${CMAKE_CURRENT_LIST_DIR}/reach.cmake)

set(KIVO_NO_SDL_DIR ${CMAKE_BINARY_DIR}/no-sdl)
foreach(header SDL.h SDL2/SDL.h)
  file(CONFIGURE OUTPUT ${KIVO_NO_SDL_DIR}/${header}
       CONTENT "#error \"only the platform's devices may include SDL\"\n")
endforeach()
# Code outside the devices finds these in place of SDL's headers, whatever
# the spelling.
add_library(kivo_without_sdl INTERFACE)
target_include_directories(kivo_without_sdl BEFORE INTERFACE ${KIVO_NO_SDL_DIR})

function(kivo_layer folder)
  string(JOIN " " line ${folder} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KIVO_LAYERS "${line}")
  set_property(GLOBAL APPEND PROPERTY KIVO_LAYER_FOLDERS ${folder})
  set_property(GLOBAL PROPERTY KIVO_USES_${folder} ${ARGN})
endfunction()

# The library of a folder: kivo_NAME, NAME the folder's last part.
function(kivo_library_name folder out)
  string(REPLACE "platform/" "" name ${folder})
  set(${out} kivo_${name} PARENT_SCOPE)
endfunction()

# kivo_library(FOLDER [MAY_INCLUDE_SDL] [USES FOLDER...] [LINKS LIB...] SOURCES FILE...)
function(kivo_library folder)
  cmake_parse_arguments(PARSE_ARGV 1 LIB "MAY_INCLUDE_SDL" "" "USES;LINKS;SOURCES")
  kivo_library_name(${folder} target)
  add_library(${target} STATIC ${LIB_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  set(used "")
  foreach(u IN LISTS LIB_USES)
    kivo_library_name(${u} lib)
    list(APPEND used ${lib})
  endforeach()
  target_link_libraries(${target} PUBLIC ${used} PRIVATE ${LIB_LINKS})
  if(NOT LIB_MAY_INCLUDE_SDL)
    target_link_libraries(${target} PRIVATE kivo_without_sdl)
  endif()
  set_property(GLOBAL APPEND PROPERTY KIVO_GUARDED_TARGETS "${target}=${folder}")
  kivo_layer(${folder} ${LIB_USES})
endfunction()

# Guards `target`, whose code is `folder`'s, against the headers out of reach.
function(kivo_guard target folder)
  kivo_reach(${folder} reach)
  string(REPLACE "/" "_" dir_name ${folder})
  set(guard ${CMAKE_BINARY_DIR}/layer-guards/${dir_name})
  get_property(folders GLOBAL PROPERTY KIVO_LAYER_FOLDERS)
  foreach(other IN LISTS folders)
    if(other IN_LIST reach)
      continue()
    endif()
    file(GLOB headers RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${other}/*.h)
    foreach(header IN LISTS headers)
      file(CONFIGURE OUTPUT ${guard}/${header}
           CONTENT "#error \"${folder} may not include ${header}: a folder includes only from the folders below it\"\n")
    endforeach()
  endforeach()
  target_include_directories(${target} BEFORE PRIVATE ${guard})
endfunction()

function(kivo_guard_layers)
  get_property(guarded GLOBAL PROPERTY KIVO_GUARDED_TARGETS)
  foreach(entry IN LISTS guarded)
    string(REPLACE "=" ";" parts ${entry})
    list(GET parts 0 target)
    list(GET parts 1 folder)
    kivo_guard(${target} ${folder})
  endforeach()
endfunction()
