# Helpers shared by the folders' CMakeLists.

# dorvane_library(NAME target [LIBS ...]): a shared library of every source in the calling folder. Shared, so
# that the programs and the many test programs use one copy of the project's code instead of each carrying it.
function(dorvane_library)
  cmake_parse_arguments(A "" "NAME" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${A_NAME} SHARED ${sources})
  install(TARGETS ${A_NAME} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/dorvane)
  # An installed library finds the project's other libraries beside itself (a run path is not inherited
  # from the program).
  set_target_properties(${A_NAME} PROPERTIES INSTALL_RPATH "$ORIGIN")
  target_include_directories(${A_NAME} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${A_NAME} PUBLIC ${A_LIBS})
endfunction()

set(DORVANE_ISOLATED_RUN ${PROJECT_SOURCE_DIR}/tests/support/isolated-run)

# dorvane_tests(FOLDER name [GUI] LIBS ...): one GoogleTest program per test_*.cpp of the calling folder,
# each run in its own isolated world. The ctest name is <folder>.<file>. GUI programs get a QApplication
# (offscreen platform unless the test asks for the Xvfb display), the others a QCoreApplication.
function(dorvane_tests)
  cmake_parse_arguments(A "GUI" "FOLDER" "LIBS" ${ARGN})
  if(A_GUI)
    set(main dorvane_test_main_gui)
  else()
    set(main dorvane_test_main)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fixture.cpp)
  # The folder's fixtures are compiled once and linked into each of its test programs.
  set(helper_objects)
  if(helpers)
    set(helper_objects ${A_FOLDER}_test_fixtures)
    add_library(${helper_objects} OBJECT ${helpers})
    target_link_libraries(${helper_objects} PUBLIC ${A_LIBS} dorvane_test_support GTest::gtest)
  endif()
  foreach(test_source ${tests})
    get_filename_component(stem ${test_source} NAME_WE)
    string(REGEX REPLACE "^test_" "" stem ${stem})
    set(target ${A_FOLDER}_${stem}_test)
    add_executable(${target} ${test_source})
    target_link_libraries(${target} PRIVATE ${main} ${helper_objects} ${A_LIBS} dorvane_test_support GTest::gtest)
    add_test(NAME ${A_FOLDER}.${stem} COMMAND ${DORVANE_ISOLATED_RUN} $<TARGET_FILE:${target}>)
  endforeach()
endfunction()

# A test that listens on a fixed port pair takes it within this run and, through the launcher, from
# runs of other build folders on the same machine.
function(dorvane_fixed_ports test_name pair)
  set_tests_properties(${test_name} PROPERTIES RESOURCE_LOCK ${pair} ENVIRONMENT DORVANE_MACHINE_LOCK=${pair})
endfunction()
