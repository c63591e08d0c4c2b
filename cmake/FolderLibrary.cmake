# One static library a source folder: the folder's own sources, globbed, and
# the layers below it that it builds on. A folder may include headers only of
# its own and of those layers (and theirs, down to the bottom); the build
# checks every source of the folder before compiling it, so that a lower
# layer never reaches a higher one's headers. GTK and WebKit come only
# through LIBRARIES, so a folder without them cannot include them.
#
#   velmora_folder_library(<target> [TYPE STATIC|MODULE]
#                          [LAYERS <targets of lower folders>...]
#                          [LIBRARIES <outside libraries>...])
function(velmora_folder_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TYPE" "LAYERS;LIBRARIES")
  if(NOT arg_TYPE)
    set(arg_TYPE STATIC)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${target} ${arg_TYPE} ${sources} ${headers})
  if(arg_TYPE STREQUAL "MODULE")
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE ${arg_LAYERS} ${arg_LIBRARIES})
  else()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${arg_LAYERS} ${arg_LIBRARIES})
  endif()

  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(allowed ${folder})
  foreach(layer IN LISTS arg_LAYERS)
    get_property(below GLOBAL PROPERTY VELMORA_FOLDERS_OF_${layer})
    if(NOT below)
      message(FATAL_ERROR "${target}: layer ${layer} is not a folder library defined before it")
    endif()
    list(APPEND allowed ${below})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY VELMORA_FOLDERS_OF_${target} ${allowed})

  list(JOIN allowed "," allowed_text)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.includes-checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DFOLDER=${folder} -DALLOWED=${allowed_text}
      -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    DEPENDS ${sources} ${headers} ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
    COMMENT "Checking the includes of ${folder}"
    VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()
