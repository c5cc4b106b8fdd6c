# Helpers shared by the test, benchmark and fuzz folders.

if(BUILD_TESTING)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# Targets that the ThreadSanitizer pass builds (tests labelled "tsan").
if(NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
endif()

# quarn_add_test(NAME SOURCES ... LIBS ... [LABELS ...] [QT] [OWN_MAIN])
# A GoogleTest executable registered with CTest. QT tests run on the offscreen platform.
# OWN_MAIN: the sources bring main() (for example to create the QApplication first).
function(quarn_add_test name)
  cmake_parse_arguments(T "QT;OWN_MAIN" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(T_QT AND NOT QUARN_WITH_QT)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} quarn_testsupport GTest::gtest GTest::gmock)
  if(NOT T_OWN_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set(env "QT_QPA_PLATFORM=offscreen" "QUARN_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)
  # gtest_discover_tests splits list-valued PROPERTIES into separate values, so the labels and
  # the environment are set by a script that runs after the discovered tests are loaded.
  set(props "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE ${props} "set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS [==[${T_LABELS}]==] "
                      "ENVIRONMENT [==[${env}]==] TIMEOUT 300)\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${props})
  if("tsan" IN_LIST T_LABELS)
    add_dependencies(tsan_tests ${name})
  endif()
endfunction()

# quarn_add_fuzzer(NAME SOURCES ... LIBS ... CORPUS dir)
# A libFuzzer target; the CI runs it for a short time from its seed corpus.
function(quarn_add_fuzzer name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY QUARN_FUZZERS "${name}:${F_CORPUS}")
endfunction()

# quarn_add_benchmark(NAME SOURCES ... LIBS ...): a Google Benchmark program (not run by CTest).
function(quarn_add_benchmark name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
function(quarn_add_child_folders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
