# SPDX-License-Identifier: Apache-2.0
# The layers of src/, read from the table in CONTRIBUTING.md (its rows "| N | `folder`, ... |"),
# the same table scripts/check_layers.sh reads. Each folder of layer N builds one static library,
# quorvane_<folder>, that links the libraries of layer N-1 and so, through them, every layer
# below: a call that looks up or sideways finds no symbol to link to.

file(STRINGS ${PROJECT_SOURCE_DIR}/CONTRIBUTING.md quorvane_layer_rows REGEX "^\\| *[0-9]+ *\\|")
set(QUORVANE_LAYER_COUNT 0)
foreach(row IN LISTS quorvane_layer_rows)
  string(REGEX MATCH "^\\| *([0-9]+) *\\|([^|]*)\\|" matched "${row}")
  set(layer ${CMAKE_MATCH_1})
  string(REGEX MATCHALL "`[A-Za-z0-9_]+`" names "${CMAKE_MATCH_2}")
  foreach(name IN LISTS names)
    string(REPLACE "`" "" name "${name}")
    list(APPEND QUORVANE_LAYER_${layer} ${name})
    set(QUORVANE_LAYER_OF_${name} ${layer})
  endforeach()
  math(EXPR next "${layer} + 1")
  if(next GREATER QUORVANE_LAYER_COUNT)
    set(QUORVANE_LAYER_COUNT ${next})
  endif()
endforeach()
if(QUORVANE_LAYER_COUNT EQUAL 0)
  message(FATAL_ERROR "CONTRIBUTING.md holds no layer table")
endif()

# The libraries of the folders one layer below `folder`'s that are built, in `out`.
function(quorvane_libraries_below folder out)
  if(NOT DEFINED QUORVANE_LAYER_OF_${folder})
    message(FATAL_ERROR "src/${folder} has no layer: add it to CONTRIBUTING.md's table")
  endif()
  set(libraries)
  set(below ${QUORVANE_LAYER_OF_${folder}})
  while(below GREATER 0 AND NOT libraries)
    math(EXPR below "${below} - 1")
    foreach(name IN LISTS QUORVANE_LAYER_${below})
      if(TARGET quorvane_${name})
        list(APPEND libraries quorvane_${name})
      endif()
    endforeach()
  endwhile()
  set(${out} ${libraries} PARENT_SCOPE)
endfunction()

# quorvane_<folder> from the given sources, linking the layer below it.
function(quorvane_layer_library folder)
  add_library(quorvane_${folder} STATIC ${ARGN})
  quorvane_libraries_below(${folder} below)
  target_link_libraries(quorvane_${folder} PUBLIC ${below} PRIVATE quorvane_warnings)
endfunction()
