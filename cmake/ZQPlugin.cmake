# The deliverable: ZQ-DBG.so holds every component library. Symbols are
# hidden by default; the version script cmake/exports.map lists every name
# the library exports, and the test scripts_exports keeps the two in step.
get_property(ZQ_COMPONENT_LIST GLOBAL PROPERTY ZQ_COMPONENTS)
if(ZQ_COMPONENT_LIST)
  add_library(ZQ-DBG SHARED ${PROJECT_SOURCE_DIR}/cmake/empty.c)
  set_target_properties(ZQ-DBG PROPERTIES PREFIX "" OUTPUT_NAME "ZQ-DBG")
  target_link_libraries(ZQ-DBG PRIVATE
    -Wl,--whole-archive ${ZQ_COMPONENT_LIST} -Wl,--no-whole-archive)
  target_link_options(ZQ-DBG PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map -Wl,--no-undefined)
  set_property(TARGET ZQ-DBG APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/exports.map)
endif()
