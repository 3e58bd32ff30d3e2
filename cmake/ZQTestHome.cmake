# Every test runs in a home of its own, so that nothing a test does depends
# on the home of the person running it or changes it: HOME and the XDG
# folders point into a fresh folder that is removed when the test ends.
# GoogleTest programs get this from their main (tests/TestMain.cpp, the
# library zq_test_main); other test commands run through scripts/own-home.sh.

# zq_add_test(NAME <name> COMMAND <command> [args...])
# add_test for a command that is not a GoogleTest program, run in its own home.
function(zq_add_test)
  cmake_parse_arguments(ZA "" "NAME" "COMMAND" ${ARGN})
  add_test(NAME ${ZA_NAME} COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/own-home.sh ${ZA_COMMAND})
endfunction()
