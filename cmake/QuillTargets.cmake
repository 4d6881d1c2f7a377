# One library per source folder: every .cpp of the folder joins it, so adding a
# file never means editing a shared list.
function(quill_folder_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set_target_properties(${name} PROPERTIES AUTOUIC_SEARCH_PATHS ${QUILL_FORMS_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# A GoogleTest executable registered as one CTest entry.
#   quill_add_test(NAME foo_test SOURCES a.cpp LIBS quill_config
#                  [QT] [TSAN] [LABELS unit] [ENVIRONMENT K=V ...] [TIMEOUT 60] [RUNNER cmd args...]
#                  [CASES A B ...])
# CASES makes each named test case (the part after the suite's dot) a CTest
# entry of its own, NAME_case, so that the long cases of one file run side by side.
# QT gives the test a QApplication (offscreen unless ENVIRONMENT names another
# platform) instead of the plain gtest main; RUNNER runs the test through a
# command (a virtual X server, say). TSAN marks a test that runs no widget and
# so also belongs to the ThreadSanitizer build, which builds only those.
function(quill_add_test)
  cmake_parse_arguments(ARG "QT;TSAN" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT;RUNNER;CASES" ${ARGN})
  if(QUILL_TSAN AND NOT ARG_TSAN)
    return()
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  if(QUILL_TSAN)
    add_dependencies(quill_tsan_tests ${ARG_NAME})
    list(APPEND ARG_ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1")
  endif()
  # No test class is a QObject: without moc, a test has no empty file of moc's
  # output to compile (with the precompiled header, seconds each).
  set_target_properties(${ARG_NAME} PROPERTIES AUTOMOC OFF AUTOUIC_SEARCH_PATHS ${QUILL_FORMS_DIR})
  # The helpers' precompiled header, and their compile options with it.
  target_precompile_headers(${ARG_NAME} REUSE_FROM quill_testsupport)
  if(ARG_QT)
    target_link_libraries(${ARG_NAME} PRIVATE quill_testsupport quill_qt_gtest_main)
  else()
    target_link_libraries(${ARG_NAME} PRIVATE quill_testsupport GTest::gtest_main)
  endif()
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gmock)
  set(tests "")
  if(ARG_CASES)
    foreach(case ${ARG_CASES})
      add_test(NAME ${ARG_NAME}_${case} COMMAND ${ARG_RUNNER} $<TARGET_FILE:${ARG_NAME}> --gtest_filter=*.${case})
      list(APPEND tests ${ARG_NAME}_${case})
    endforeach()
  else()
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_RUNNER} $<TARGET_FILE:${ARG_NAME}>)
    set(tests ${ARG_NAME})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  set(env QUILL_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data ${ARG_ENVIRONMENT})
  if(QUILL_SANITIZE)
    list(APPEND env LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp)
  endif()
  if(NOT "${ARG_ENVIRONMENT}" MATCHES "QT_QPA_PLATFORM=")
    list(PREPEND env QT_QPA_PLATFORM=offscreen)
  endif()
  set_tests_properties(${tests} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}"
                       ENVIRONMENT "${env}")
endfunction()

# Every *_test.cpp of the calling folder becomes a test of its own, linked
# with LIBS; *_qtest.cpp files the same with a QApplication. Files named in
# EXCLUDE are left to explicit quill_add_test calls (special environment).
# TSAN: the folder's plain tests also run in the ThreadSanitizer build.
function(quill_add_folder_tests)
  cmake_parse_arguments(ARG "TSAN" "" "LIBS;EXCLUDE;LABELS" ${ARGN})
  file(GLOB plain CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB windowed CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_qtest.cpp)
  foreach(file IN LISTS plain windowed)
    get_filename_component(base ${file} NAME_WE)
    get_filename_component(name ${file} NAME)
    if(name IN_LIST ARG_EXCLUDE)
      continue()
    endif()
    set(flags)
    if(file IN_LIST windowed)
      set(flags QT)
    elseif(ARG_TSAN)
      set(flags TSAN)
    endif()
    quill_add_test(NAME ${base} SOURCES ${file} LIBS ${ARG_LIBS} LABELS ${ARG_LABELS} ${flags})
  endforeach()
endfunction()
