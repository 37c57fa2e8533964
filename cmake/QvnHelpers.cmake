# Shared helpers for Quorvane's CMake files.

# Adds every direct subdirectory of DIR that has a CMakeLists.txt, in name order.
function(qvn_add_subdirectories dir)
  file(GLOB children LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}/${dir}"
       "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*")
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt")
      add_subdirectory("${dir}/${child}")
    endif()
  endforeach()
endfunction()

# qvn_add_gtest(NAME name SOURCES ... [LIBS ...] [TIMEOUT s])
# A GoogleTest executable whose cases are registered with CTest one by one.
function(qvn_add_gtest)
  if(NOT QVN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE "${PROJECT_SOURCE_DIR}")
  include(GoogleTest)
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QVN_TEST_BINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

# qvn_add_benchmark(NAME name SOURCES ... [LIBS ...])
function(qvn_add_benchmark)
  if(NOT QVN_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  target_include_directories(${B_NAME} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()

# qvn_add_fuzzer(NAME name SOURCES ... [LIBS ...] [CORPUS dir])
# A libFuzzer target, built only with QVN_FUZZ (clang). Described for
# scripts/run-fuzzers.sh in ${CMAKE_BINARY_DIR}/fuzzers/<name>.txt: the binary
# on the first line, the seed corpus folder (possibly empty) on the second.
function(qvn_add_fuzzer)
  if(NOT QVN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} Threads::Threads)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${F_NAME} PRIVATE "${PROJECT_SOURCE_DIR}")
  set(corpus "")
  if(F_CORPUS)
    set(corpus "${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS}")
  endif()
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzzers/${F_NAME}.txt"
       CONTENT "$<TARGET_FILE:${F_NAME}>\n${corpus}\n")
endfunction()

# qvn_glob_sources(target dir...): adds every *.cpp directly in each DIR
# (relative to the current source dir) to TARGET. Lets several areas share one
# library target without editing a common list.
function(qvn_glob_sources target)
  foreach(d IN LISTS ARGN)
    file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp")
    target_sources(${target} PRIVATE ${srcs})
  endforeach()
endfunction()

# qvn_glob_gtest(NAME name [LIBS ...] [TIMEOUT s]): one test executable from
# every *.cpp in the current folder.
function(qvn_glob_gtest)
  cmake_parse_arguments(G "" "NAME;TIMEOUT" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  set(extra "")
  if(G_TIMEOUT)
    set(extra TIMEOUT ${G_TIMEOUT})
  endif()
  qvn_add_gtest(NAME ${G_NAME} SOURCES ${srcs} LIBS ${G_LIBS} ${extra})
endfunction()

# qvn_glob_fuzzers(LIBS ...): one libFuzzer target per *.cpp of the current
# folder, named after the file (fuzz_<stem>), seeded from corpus/<stem>/.
function(qvn_glob_fuzzers)
  cmake_parse_arguments(G "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(src IN LISTS srcs)
    get_filename_component(stem "${src}" NAME_WE)
    qvn_add_fuzzer(NAME fuzz_${stem} SOURCES "${src}" LIBS ${G_LIBS} CORPUS corpus/${stem})
  endforeach()
endfunction()
