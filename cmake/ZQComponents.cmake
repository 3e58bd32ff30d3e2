# zq_component(<name> SOURCES ... [LIBS ...])
# Declares one static, position-independent component library that the
# deliverable links. Public headers live next to the sources; consumers
# include them as "<folder>/<Header>.h" from the source root.
function(zq_component name)
  cmake_parse_arguments(ZC "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ZC_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ZC_LIBS)
    target_link_libraries(${name} PUBLIC ${ZC_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZQ_COMPONENTS ${name})
endfunction()

# zq_folder_component(<name> [LIBS ...] [EXCLUDE <file> ...])
# A component made of every .cpp and .c file of the calling folder but those
# named in EXCLUDE (file names in the folder, which another component of the
# folder holds). The list is globbed again when the build runs
# (CONFIGURE_DEPENDS), so a new file is picked up without re-running CMake.
# A folder without sources builds nothing.
function(zq_folder_component name)
  cmake_parse_arguments(ZC "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(excluded ${ZC_EXCLUDE})
    list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  zq_component(${name} SOURCES ${srcs} LIBS ${ZC_LIBS})
endfunction()
