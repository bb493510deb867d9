# SPDX-License-Identifier: GPL-2.0-or-later
# The folders a folder may include from: itself, the folders it uses (the
# global property KIVO_USES_<folder>), and what those use. Shared by the
# build's guards and the layer test.
function(kivo_reach folder out)
  set(reach ${folder})
  set(todo ${folder})
  while(todo)
    list(POP_FRONT todo f)
    get_property(uses GLOBAL PROPERTY KIVO_USES_${f})
    foreach(u IN LISTS uses)
      if(NOT u IN_LIST reach)
        list(APPEND reach ${u})
        list(APPEND todo ${u})
      endif()
    endforeach()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()
