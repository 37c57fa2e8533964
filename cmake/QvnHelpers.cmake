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

# qvn_add_test_areas([AREA ...])
# Adds the tests/, fuzz/ and bench/ folders of AREA (this folder when none is
# given) that have a CMakeLists.txt and whose build is on: tests with
# QVN_TESTS, fuzz targets with QVN_FUZZ, benchmarks with QVN_BENCH and
# QVN_TESTS (they use the test support).
function(qvn_add_test_areas)
  set(areas ${ARGN})
  if(NOT areas)
    set(areas ".")
  endif()
  foreach(area IN LISTS areas)
    set(base "${CMAKE_CURRENT_SOURCE_DIR}/${area}")
    if(QVN_TESTS AND EXISTS "${base}/tests/CMakeLists.txt")
      add_subdirectory("${area}/tests")
    endif()
    if(QVN_FUZZ AND EXISTS "${base}/fuzz/CMakeLists.txt")
      add_subdirectory("${area}/fuzz")
    endif()
    if(QVN_BENCH AND QVN_TESTS AND EXISTS "${base}/bench/CMakeLists.txt")
      add_subdirectory("${area}/bench")
    endif()
  endforeach()
endfunction()

# qvn_add_gtest(NAME name SOURCES ... [LIBS ...] [TIMEOUT s] [NO_UNITY])
# A GoogleTest executable whose cases are registered with CTest one by one.
# With QVN_UNITY_TESTS its sources compile in batches of QVN_UNITY_BATCH, one
# translation unit each (NO_UNITY: one by one; a single source that cannot
# share its unit is marked SKIP_UNITY_BUILD_INCLUSION instead).
# Tests that use the data root without a sandbox of their own share this one,
# inside the build tree, never the machine's (scripts/test.sh empties it).
set(QVN_TEST_DATA_ROOT "${CMAKE_BINARY_DIR}/test-root" CACHE INTERNAL "")

function(qvn_add_gtest)
  if(NOT QVN_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "NO_UNITY" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  list(LENGTH T_SOURCES count)
  if(QVN_UNITY_TESTS AND NOT T_NO_UNITY AND count GREATER 1)
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QVN_UNITY_BATCH})
  endif()
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} qvn_testsupport GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY QVN_GTEST_TARGETS ${T_NAME})
  target_include_directories(${T_NAME} PRIVATE "${PROJECT_SOURCE_DIR}")
  include(GoogleTest)
  # CTest names are the GoogleTest names: a parameter's printed value may hold
  # addresses or spaces, which change from run to run or never match the
  # committed cost data (a suite names its cases with a name generator).
  gtest_discover_tests(${T_NAME}
    NO_PRETTY_VALUES
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QVN_TEST_BINARY_DIR=${CMAKE_CURRENT_BINARY_DIR}"
    ENVIRONMENT_MODIFICATION "QUORVANE_ROOT=set:${QVN_TEST_DATA_ROOT}")
endfunction()

# qvn_add_benchmark(NAME name SOURCES ... [LIBS ...])
# Built with QVN_BENCH and QVN_TESTS: benchmarks may use the test support.
function(qvn_add_benchmark)
  if(NOT QVN_BENCH OR NOT QVN_TESTS)
    return()
  endif()
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  target_include_directories(${B_NAME} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()

# qvn_add_fuzzer(NAME name SOURCES ... [LIBS ...] [CORPUS dir] [SCRATCH_IN_MEMORY])
# A libFuzzer target, built only with QVN_FUZZ (clang). Described for
# scripts/run-fuzzers.sh in ${CMAKE_BINARY_DIR}/fuzzers/<name>.txt: the binary
# on the first line, the seed corpus folder (possibly empty) on the second,
# "tmpfs" on the third with SCRATCH_IN_MEMORY: the target's scratch files
# ($TMPDIR) may sit on a memory file system. Only for targets whose code does
# the same on any file system (the toolbox file readers and writers do not:
# they choose direct I/O and read-ahead by the kind of volume).
function(qvn_add_fuzzer)
  if(NOT QVN_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "SCRATCH_IN_MEMORY" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS} qvn_testsupport Threads::Threads)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY QVN_FUZZ_TARGETS ${F_NAME})
  target_include_directories(${F_NAME} PRIVATE "${PROJECT_SOURCE_DIR}")
  set(corpus "")
  if(F_CORPUS)
    set(corpus "${CMAKE_CURRENT_SOURCE_DIR}/${F_CORPUS}")
  endif()
  set(scratch "")
  if(F_SCRATCH_IN_MEMORY)
    set(scratch "tmpfs\n")
  endif()
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/fuzzers/${F_NAME}.txt"
       CONTENT "$<TARGET_FILE:${F_NAME}>\n${corpus}\n${scratch}")
endfunction()

# qvn_glob_sources(target dir...): adds every *.cpp directly in each DIR
# (relative to the current source dir) to TARGET. Lets several areas share one
# library target without editing a common list.
# EXCLUDE file...: files (relative to the current source dir) left out.
function(qvn_glob_sources target)
  cmake_parse_arguments(G "" "" "EXCLUDE" ${ARGN})
  set(drop "")
  foreach(f IN LISTS G_EXCLUDE)
    get_filename_component(f "${f}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(NOT EXISTS "${f}")
      message(FATAL_ERROR "qvn_glob_sources: ${f} to leave out does not exist")
    endif()
    list(APPEND drop "${f}")
  endforeach()
  foreach(d IN LISTS G_UNPARSED_ARGUMENTS)
    file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp")
    foreach(src IN LISTS srcs)
      get_filename_component(norm "${src}" ABSOLUTE)
      if(NOT norm IN_LIST drop)
        target_sources(${target} PRIVATE "${src}")
      endif()
    endforeach()
  endforeach()
endfunction()

# qvn_glob_gtest(NAME name [LIBS ...] [TIMEOUT s] [NO_UNITY]): one test
# executable from every *.cpp in the current folder.
function(qvn_glob_gtest)
  cmake_parse_arguments(G "NO_UNITY" "NAME;TIMEOUT" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  set(extra "")
  if(G_TIMEOUT)
    set(extra TIMEOUT ${G_TIMEOUT})
  endif()
  if(G_NO_UNITY)
    list(APPEND extra NO_UNITY)
  endif()
  qvn_add_gtest(NAME ${G_NAME} SOURCES ${srcs} LIBS ${G_LIBS} ${extra})
endfunction()

# qvn_glob_fuzzers(LIBS ... [SCRATCH_IN_MEMORY]): one libFuzzer target per
# *.cpp of the current folder, named after the file (fuzz_<stem>), seeded from
# corpus/<stem>/ (SCRATCH_IN_MEMORY: see qvn_add_fuzzer, for all of them).
function(qvn_glob_fuzzers)
  cmake_parse_arguments(G "SCRATCH_IN_MEMORY" "" "LIBS" ${ARGN})
  set(extra "")
  if(G_SCRATCH_IN_MEMORY)
    set(extra SCRATCH_IN_MEMORY)
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(src IN LISTS srcs)
    get_filename_component(stem "${src}" NAME_WE)
    qvn_add_fuzzer(NAME fuzz_${stem} SOURCES "${src}" LIBS ${G_LIBS} CORPUS corpus/${stem} ${extra})
  endforeach()
endfunction()

# qvn_check_top_level_folders(list): stops with an error on any top-level
# folder (or, for a folder without its own CMakeLists.txt such as zok/, any
# sub-folder) that holds a CMakeLists.txt and is not on LIST.
function(qvn_check_top_level_folders folders)
  file(GLOB tops LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/*")
  foreach(top IN LISTS tops)
    if(NOT IS_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/${top}" OR top MATCHES "^(build|cmake|scripts|\\..*)$")
      continue()
    endif()
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${top}/CMakeLists.txt")
      if(NOT top IN_LIST folders)
        message(FATAL_ERROR "Top-level folder '${top}' has a CMakeLists.txt but is not on QVN_FOLDERS "
                            "in the top CMakeLists.txt: add it there, in its layer's place.")
      endif()
    elseif(NOT top IN_LIST folders)
      file(GLOB subs LIST_DIRECTORIES true RELATIVE "${CMAKE_CURRENT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/${top}/*")
      foreach(sub IN LISTS subs)
        if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${sub}/CMakeLists.txt" AND NOT sub IN_LIST folders)
          message(FATAL_ERROR "Folder '${sub}' has a CMakeLists.txt but is not on QVN_FOLDERS "
                              "in the top CMakeLists.txt: add it there, in its layer's place.")
        endif()
      endforeach()
    endif()
  endforeach()
endfunction()

# qvn_add_library(NAME name KIND STATIC|SHARED|MODULE|OBJECT
#                 [SOURCES ...] [GLOB dir...] [EXCLUDE file...]
#                 [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# The one way to add a library. Static libraries are position-independent (the
# shared libraries and plug-ins link them). Shared libraries and plug-ins are
# built with hidden visibility and export only what their interface marks with
# the macro <NAME>_API from the generated header "<name>_export.h"; the static
# libraries they link stay private to them (--exclude-libs). EXCLUDE leaves
# files (relative to the current source dir) out of the GLOB: those a smaller
# library of the folder holds, so that each source compiles once. An OBJECT
# library is for sources that a shared library must export and that other
# targets link too: its objects go into each target that links it directly
# (no archive, so --exclude-libs does not hide them).
function(qvn_add_library)
  cmake_parse_arguments(L "" "NAME;KIND" "SOURCES;GLOB;EXCLUDE;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(NOT L_KIND)
    set(L_KIND STATIC)
  endif()
  add_library(${L_NAME} ${L_KIND} ${L_SOURCES})
  if(L_GLOB)
    qvn_glob_sources(${L_NAME} ${L_GLOB} EXCLUDE ${L_EXCLUDE})
  endif()
  target_include_directories(${L_NAME} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${L_NAME} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  set_target_properties(${L_NAME} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  if(L_KIND STREQUAL "SHARED" OR L_KIND STREQUAL "MODULE")
    qvn_hide_symbols(${L_NAME})
  endif()
endfunction()

# qvn_hide_symbols(target): hidden visibility, an export macro <TARGET>_API in
# "<target>_export.h" (include directory added), static libraries not re-exported.
function(qvn_hide_symbols target)
  include(GenerateExportHeader)
  string(TOUPPER "${target}" upper)
  set(hdr "${CMAKE_BINARY_DIR}/exports/${target}_export.h")
  generate_export_header(${target} BASE_NAME ${upper} EXPORT_MACRO_NAME ${upper}_API EXPORT_FILE_NAME "${hdr}")
  target_include_directories(${target} PUBLIC "${CMAKE_BINARY_DIR}/exports")
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE "-Wl,--exclude-libs,ALL")
endfunction()

# qvn_link_shared_files(target lib...): TARGET links the files of the shared
# libraries LIBs of this tree alone, as an outside caller does, not their link
# interface (static libraries, include folders, options). Through imported
# views that state each file's soname: linked by a bare path, CMake reads the
# soname from the file, which a fresh tree does not have yet, and the link line
# (so the link) changed at the next configure.
function(qvn_link_shared_files target)
  foreach(lib IN LISTS ARGN)
    set(view "qvn_file_of_${lib}")
    if(NOT TARGET ${view})
      get_target_property(dir ${lib} LIBRARY_OUTPUT_DIRECTORY)
      if(NOT dir)
        get_target_property(dir ${lib} BINARY_DIR)
      endif()
      get_target_property(name ${lib} OUTPUT_NAME)
      if(NOT name)
        set(name ${lib})
      endif()
      foreach(p PREFIX SUFFIX VERSION SOVERSION)
        get_target_property(v ${lib} ${p})
        if(v)
          message(FATAL_ERROR "qvn_link_shared_files: ${lib} sets ${p}; name its file here too.")
        endif()
      endforeach()
      set(file "${CMAKE_SHARED_LIBRARY_PREFIX}${name}${CMAKE_SHARED_LIBRARY_SUFFIX}")
      add_library(${view} SHARED IMPORTED GLOBAL)
      set_target_properties(${view} PROPERTIES IMPORTED_LOCATION "${dir}/${file}" IMPORTED_SONAME "${file}")
    endif()
    add_dependencies(${target} ${lib})
    target_link_libraries(${target} PRIVATE ${view})
  endforeach()
endfunction()

# qvn_export_patterns(target regex...): the dynamic symbols TARGET (a shared
# library or plug-in) may export, as regular expressions over demangled names
# ("typeinfo for", "vtable for" and thunk prefixes are taken off first).
# Checked by the symbol_boundaries test; a shared library or plug-in without
# patterns fails it.
function(qvn_export_patterns target)
  set_property(TARGET ${target} APPEND PROPERTY QVN_EXPORT_PATTERNS ${ARGN})
endfunction()

# qvn_add_plugin(NAME name [LINKABLE] [SOURCES ...] [LIBS ...] [EXPORTS regex...])
# A plug-in the program loads by bare name: MODULE "<name>.so" built into
# <build>/qvn_lib/plugins/ (beside the program, which depends on it) and
# installed into lib/quorvane/plugins/. It exports the source contract's
# functions only (EXPORTS replaces them). LINKABLE makes it a SHARED library
# of the same name and folder, so that other plug-ins of that folder can link
# it (they find it with qvn_plugin_links_beside).
function(qvn_add_plugin)
  cmake_parse_arguments(P "LINKABLE" "NAME" "SOURCES;LIBS;EXPORTS" ${ARGN})
  set(kind MODULE)
  if(P_LINKABLE)
    set(kind SHARED)
  endif()
  qvn_add_library(NAME ${P_NAME} KIND ${kind} SOURCES ${P_SOURCES} PRIVATE_LIBS ${P_LIBS})
  set_target_properties(${P_NAME} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME "${P_NAME}"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/qvn_lib/plugins")
  if(NOT P_EXPORTS)
    set(P_EXPORTS "^CreateVideoSource$" "^GetCodecVersion$" "^GetCodecVersionString$")
  endif()
  qvn_export_patterns(${P_NAME} ${P_EXPORTS})
  qvn_plugin_exports_only(${P_NAME})
  install(TARGETS ${P_NAME} LIBRARY DESTINATION lib/quorvane/plugins)
  set_property(GLOBAL APPEND PROPERTY QVN_RUNTIME_PLUGINS ${P_NAME})
  if(TARGET Quorvane)
    add_dependencies(Quorvane ${P_NAME})
  endif()
endfunction()

# qvn_plugin_links_beside(target plugin...): TARGET (a plug-in) links the
# LINKABLE plug-ins and finds them in its own folder (RUNPATH $ORIGIN), built
# or installed.
function(qvn_plugin_links_beside target)
  target_link_libraries(${target} PRIVATE ${ARGN})
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
  target_link_options(${target} PRIVATE "-Wl,--enable-new-dtags")
endfunction()

# qvn_add_test_plugin(NAME name [SOURCES ...] [LIBS ...] [EXPORTS regex...])
# A plug-in test double: MODULE "<name>.so" built into <build>/testplugins/,
# never installed nor put beside the program. Built with the tests only.
function(qvn_add_test_plugin)
  if(NOT QVN_TESTS)
    return()
  endif()
  cmake_parse_arguments(P "" "NAME" "SOURCES;LIBS;EXPORTS" ${ARGN})
  qvn_add_library(NAME ${P_NAME} KIND MODULE SOURCES ${P_SOURCES} PRIVATE_LIBS ${P_LIBS})
  set_target_properties(${P_NAME} PROPERTIES PREFIX "" SUFFIX ".so" OUTPUT_NAME "${P_NAME}"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/testplugins")
  if(NOT P_EXPORTS)
    set(P_EXPORTS "^CreateVideoSource$" "^GetCodecVersion$" "^GetCodecVersionString$")
  endif()
  qvn_export_patterns(${P_NAME} ${P_EXPORTS})
  qvn_plugin_exports_only(${P_NAME})
endfunction()

# qvn_plugin_exports_only(target): TARGET, a plug-in, exports its entry points
# (its export patterns) and nothing else, not even the instantiations of the
# C++ library's templates that hidden visibility lets through: a version
# script made from the patterns, which may be "^$" (nothing), "^name$" (a C name), "^prefix"
# (C names that start so) or "^(typeinfo name for )?(Class|Other)(::|$)"
# (the members, run-time type data and thunks of C++ classes).
function(qvn_plugin_exports_only target)
  get_target_property(patterns ${target} QVN_EXPORT_PATTERNS)
  set(c_names "")
  set(cxx_names "")
  foreach(p IN LISTS patterns)
    if(p STREQUAL "^$")
      # exports nothing
    elseif(p MATCHES "^\\^([A-Za-z_][A-Za-z0-9_]*)\\$$")
      string(APPEND c_names "    ${CMAKE_MATCH_1};\n")
    elseif(p MATCHES "^\\^([A-Za-z_][A-Za-z0-9_]*)$")
      string(APPEND c_names "    ${CMAKE_MATCH_1}*;\n")
    elseif(p MATCHES "^\\^(\\(typeinfo name for \\)\\?)?\\(?([A-Za-z_][A-Za-z0-9_|]*)\\)?\\(::\\|\\$\\)$")
      string(REPLACE "|" ";" classes "${CMAKE_MATCH_2}")
      foreach(c IN LISTS classes)
        string(APPEND cxx_names "      ${c}::*;\n      typeinfo?for?${c};\n      typeinfo?name?for?${c};\n"
                                "      vtable?for?${c};\n      VTT?for?${c};\n      *thunk?to?${c}::*;\n")
      endforeach()
    else()
      message(FATAL_ERROR "${target}: export pattern \"${p}\" has no version-script form "
                          "(qvn_plugin_exports_only in cmake/QvnHelpers.cmake says which it takes)")
    endif()
  endforeach()
  set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map")
  set(text "{\n  global:\n${c_names}")
  if(cxx_names)
    string(APPEND text "    extern \"C++\" {\n${cxx_names}    };\n")
  endif()
  string(APPEND text "  local: *;\n};\n")
  file(CONFIGURE OUTPUT "${script}" CONTENT "${text}" @ONLY)
  target_link_options(${target} PRIVATE "-Wl,--version-script=${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
  set_property(TARGET ${target} PROPERTY QVN_PLUGIN ON)
endfunction()

# Every target of DIR and of the folders below it.
function(qvn_collect_targets dir out)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qvn_collect_targets("${sub}" more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# qvn_installed(target...): targets whose files an install() beside the call
# copies; quorvane_install_tree builds them.
function(qvn_installed)
  set_property(GLOBAL APPEND PROPERTY QVN_INSTALLED_TARGETS ${ARGN})
endfunction()

# qvn_install_tree(tool...): the installed layout, called once at the end of
# the top CMakeLists.txt. Programs in bin/ (TOOLs: those a user runs, besides
# the ones installed where they are declared) find the shared libraries of
# lib/quorvane/ through RUNPATH $ORIGIN/../lib/quorvane; the libraries find
# each other beside them; the plug-ins of lib/quorvane/plugins/ find both.
# Test, benchmark, fuzz and simulator targets stay out.
function(qvn_install_tree)
  qvn_collect_targets("${PROJECT_SOURCE_DIR}" all)
  get_property(plugins GLOBAL PROPERTY QVN_RUNTIME_PLUGINS)
  set(installed ${ARGN})
  foreach(t IN LISTS all)
    get_target_property(type ${t} TYPE)
    get_target_property(dir ${t} SOURCE_DIR)
    file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${dir}")
    if(rel MATCHES "(^|/)(tests|bench|fuzz|ctest|boundary|testdoubles)(/|$)" OR rel MATCHES "^(sim|testsupport)(/|$)")
      continue()
    endif()
    if(t IN_LIST plugins)
      set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN;$ORIGIN/..")
    elseif(type STREQUAL "SHARED_LIBRARY")
      set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN")
      install(TARGETS ${t} LIBRARY DESTINATION lib/quorvane)
      list(APPEND installed ${t})
    elseif(type STREQUAL "EXECUTABLE")
      # a tool may link a linkable plug-in (kmtool, cgtool)
      set_target_properties(${t} PROPERTIES INSTALL_RPATH "$ORIGIN/../lib/quorvane;$ORIGIN/../lib/quorvane/plugins")
    endif()
  endforeach()
  install(TARGETS ${ARGN} RUNTIME DESTINATION bin)
  # Everything an install copies: the runtime and these, so that an install
  # from a build of this target finds every file it names.
  get_property(declared GLOBAL PROPERTY QVN_INSTALLED_TARGETS)
  add_custom_target(quorvane_install_tree)
  add_dependencies(quorvane_install_tree quorvane_runtime ${installed} ${declared})
endfunction()

# qvn_add_tree_checks(): called once at the end of the top CMakeLists.txt.
# symbol_boundaries: the exports of every shared library and plug-in of the
# build against its qvn_export_patterns (a plug-in: those alone); layer_order: which library folder
# includes which (scripts/check-layers.py, table in scripts/layers.txt).
function(qvn_add_tree_checks)
  qvn_collect_targets("${PROJECT_SOURCE_DIR}" all)
  set(manifest "")
  foreach(t IN LISTS all)
    get_target_property(type ${t} TYPE)
    get_target_property(selftest ${t} QVN_SYMBOL_SELFTEST)
    if((type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY") AND NOT selftest)
      get_target_property(patterns ${t} QVN_EXPORT_PATTERNS)
      if(NOT patterns)
        set(patterns "")
      endif()
      list(JOIN patterns "\t" joined)
      get_target_property(plugin ${t} QVN_PLUGIN)
      if(plugin OR type STREQUAL "MODULE_LIBRARY")
        set(kind plugin)
      else()
        set(kind library)
      endif()
      string(APPEND manifest "${t}\t${kind}\t$<TARGET_FILE:${t}>\t${joined}\n")
    endif()
  endforeach()
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/symbol-boundaries.txt" CONTENT "${manifest}")

  # For the layer check: each target's first source (its place in the tree;
  # a test program is test code by its sources, wherever it is declared) and
  # what it links.
  set(links "")
  foreach(t IN LISTS all)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "UTILITY" OR type STREQUAL "GLOBAL_TARGET")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    set(place "${dir}/CMakeLists.txt")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(srcs ${t} SOURCES)
      if(srcs)
        list(GET srcs 0 first)
        if(NOT IS_ABSOLUTE "${first}")
          set(first "${dir}/${first}")
        endif()
        if(NOT first MATCHES "\\$<")
          set(place "${first}")
        endif()
      endif()
      get_target_property(deps ${t} LINK_LIBRARIES)
    else()
      set(deps "")
    endif()
    get_target_property(ideps ${t} INTERFACE_LINK_LIBRARIES)
    set(row "")
    foreach(d IN LISTS deps ideps)
      if(d AND NOT d MATCHES "-NOTFOUND$")
        list(APPEND row "${d}")
      endif()
    endforeach()
    file(RELATIVE_PATH rel_dir "${PROJECT_SOURCE_DIR}" "${dir}")
    file(RELATIVE_PATH rel_place "${PROJECT_SOURCE_DIR}" "${place}")
    list(JOIN row "\t" joined)
    string(APPEND links "${t}\t${rel_dir}\t${rel_place}\t${joined}\n")
  endforeach()
  file(WRITE "${CMAKE_BINARY_DIR}/layer-links.txt" "${links}")
  if(NOT QVN_TESTS)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME symbol_boundaries
           COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/check-symbols.py"
                   "${CMAKE_BINARY_DIR}/symbol-boundaries.txt")
  add_test(NAME layer_order
           COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/check-layers.py"
                   --source "${PROJECT_SOURCE_DIR}" --build "${CMAKE_BINARY_DIR}")
  # The layer check's own tests: small trees, each built to show one kind of
  # breach, and the check's findings over each compared line for line.
  add_test(NAME layer_order_self_test
           COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/tests/layers/check_layers_test.py")
  # The fuzz runner's budget sharing and failure handling, over stand-in
  # targets.
  add_test(NAME fuzz_runner_self_test
           COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/tests/fuzzers/run_fuzzers_test.py")
  # Every CTest name one stable word, and the committed cost table readable.
  add_test(NAME test_names
           COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/check-test-names.py"
                   --build "${CMAKE_BINARY_DIR}" --costs "${PROJECT_SOURCE_DIR}/scripts/ctest-costs.txt")
  add_test(NAME test_names_self_test
           COMMAND Python3::Interpreter "${PROJECT_SOURCE_DIR}/scripts/tests/test_names/check_test_names_test.py")
  set_tests_properties(symbol_boundaries layer_order layer_order_self_test fuzz_runner_self_test test_names
                       test_names_self_test PROPERTIES TIMEOUT 120)
endfunction()

# qvn_link_closure(out target...): the targets TARGETs link, directly or not,
# TARGETs included (aliases resolved; "$<LINK_ONLY:x>", as static libraries
# list their private links, taken as x; other generator expressions and plain
# flags or files left out). A "ns::name" not known here (imported in a folder
# below) is listed as it is.
function(qvn_link_closure out)
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending t)
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      set(t ${aliased})
    endif()
    if(t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    get_target_property(imported ${t} IMPORTED)
    set(deps "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
      get_target_property(deps ${t} LINK_LIBRARIES)
    endif()
    get_target_property(ideps ${t} INTERFACE_LINK_LIBRARIES)
    foreach(d IN LISTS deps ideps)
      if(d MATCHES "^\\$<LINK_ONLY:([^>]+)>$")
        set(d "${CMAKE_MATCH_1}")
      endif()
      if(d AND TARGET ${d})
        list(APPEND pending ${d})
      elseif(d MATCHES "^[A-Za-z0-9_]+::[A-Za-z0-9_]+$" AND NOT d IN_LIST seen)
        list(APPEND seen ${d})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# qvn_instrument_fuzzed(): called once at the end of the top CMakeLists.txt
# with QVN_FUZZ. Gives every fuzz target and every target of this tree it links,
# directly or not, libFuzzer's coverage instrumentation; nothing else gets it.
function(qvn_instrument_fuzzed)
  if(NOT QVN_FUZZ)
    return()
  endif()
  get_property(fuzzers GLOBAL PROPERTY QVN_FUZZ_TARGETS)
  qvn_link_closure(closure ${fuzzers})
  foreach(t IN LISTS closure)
    if(NOT TARGET ${t})
      continue()
    endif()
    get_target_property(type ${t} TYPE)
    get_target_property(imported ${t} IMPORTED)
    if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
      target_compile_options(${t} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endforeach()
endfunction()

# qvn_target_source_paths(out target): TARGET's sources as absolute paths (a
# relative one is named from the target's folder); generator expressions are
# left out.
function(qvn_target_source_paths out tgt)
  get_target_property(srcs ${tgt} SOURCES)
  get_target_property(dir ${tgt} SOURCE_DIR)
  set(paths "")
  foreach(src IN LISTS srcs)
    if(src MATCHES "\\$<")
      continue()
    endif()
    get_filename_component(path "${src}" ABSOLUTE BASE_DIR "${dir}")
    list(APPEND paths "${path}")
  endforeach()
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

# qvn_unoptimize_test_code(): called once at the end of the top CMakeLists.txt,
# before qvn_share_test_pch. With QVN_UNOPTIMIZED_TESTS every test program and
# the precompiled test headers compile at -O0 (the option comes after the
# build type's). A source outside a tests/ folder that a test program compiles
# itself is library code: it keeps the build type's optimisation, and so does
# a test source whose own code does the heavy work of its cases (source
# property QVN_TEST_OPTIMIZE set in its folder). Warnings do not change:
# clang's come from the front end, whatever the level.
function(qvn_unoptimize_test_code)
  if(NOT QVN_TESTS OR NOT QVN_UNOPTIMIZED_TESTS)
    return()
  endif()
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # g++ finds some faults (maybe-uninitialized, stringop-*) only when it
    # optimises; clang's warnings do not depend on the level.
    message(FATAL_ERROR "QVN_UNOPTIMIZED_TESTS needs clang (preset ci): g++ warns of some faults only when optimising")
  endif()
  string(TOUPPER "${CMAKE_BUILD_TYPE}" cfg)
  string(REGEX MATCHALL "(^| )-O[0-9a-z]*" levels " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${cfg}}")
  set(level "")
  if(levels)
    list(GET levels -1 level)
    string(STRIP "${level}" level)
  endif()
  get_property(tests GLOBAL PROPERTY QVN_GTEST_TARGETS)
  if(TARGET qvn_test_pch)
    target_compile_options(qvn_test_pch PRIVATE -O0)
  endif()
  foreach(t IN LISTS tests)
    target_compile_options(${t} PRIVATE -O0)
    if(NOT level)
      continue()
    endif()
    qvn_target_source_paths(paths ${t})
    foreach(path IN LISTS paths)
      file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${path}")
      get_source_file_property(keep "${path}" TARGET_DIRECTORY ${t} QVN_TEST_OPTIMIZE)
      if((keep OR NOT rel MATCHES "(^|/)tests/") AND rel MATCHES "\\.(c|cc|cpp|cxx)$")
        set_property(SOURCE "${path}" TARGET_DIRECTORY ${t} APPEND PROPERTY COMPILE_OPTIONS ${level})
      endif()
    endforeach()
  endforeach()
endfunction()

# What a target must share with a precompiled header's carrier to reuse it.
set(QVN_PCH_PROPS COMPILE_OPTIONS CXX_STANDARD CXX_EXTENSIONS POSITION_INDEPENDENT_CODE
    CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN AUTOMOC AUTOUIC AUTORCC)

# qvn_pch_props_read(target prefix): sets <prefix>_<property> for each of
# QVN_PCH_PROPS (empty when unset).
macro(qvn_pch_props_read tgt prefix)
  foreach(_p IN LISTS QVN_PCH_PROPS)
    get_target_property(${prefix}_${_p} ${tgt} ${_p})
    if(NOT ${prefix}_${_p})
      set(${prefix}_${_p} "")
    endif()
  endforeach()
endmacro()

# qvn_pch_props_match(out target prefix): TRUE when TARGET's QVN_PCH_PROPS
# equal the <prefix>_<property> values of the caller.
function(qvn_pch_props_match out tgt prefix)
  set(same TRUE)
  foreach(p IN LISTS QVN_PCH_PROPS)
    get_target_property(v ${tgt} ${p})
    if(NOT v)
      set(v "")
    endif()
    if(NOT "${v}" STREQUAL "${${prefix}_${p}}")
      set(same FALSE)
      break()
    endif()
  endforeach()
  set(${out} ${same} PARENT_SCOPE)
endfunction()

# qvn_pch_skip_own_options(target [CXX_ONLY]): a source of TARGET with options
# of its own (with CXX_ONLY, also a source that is not C++) compiles without
# the precompiled header. A relative source is named from the target's folder.
function(qvn_pch_skip_own_options tgt)
  cmake_parse_arguments(S "CXX_ONLY" "" "" ${ARGN})
  qvn_target_source_paths(paths ${tgt})
  foreach(src IN LISTS paths)
    get_source_file_property(o "${src}" TARGET_DIRECTORY ${tgt} COMPILE_OPTIONS)
    get_source_file_property(f "${src}" TARGET_DIRECTORY ${tgt} COMPILE_FLAGS)
    if(o OR f OR (S_CXX_ONLY AND NOT src MATCHES "\\.(cpp|cc|cxx)$"))
      set_source_files_properties("${src}" TARGET_DIRECTORY ${tgt} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# qvn_share_test_pch(): called once at the end of the top CMakeLists.txt, after
# qvn_instrument_fuzzed. Every test program compiled exactly like qvn_test_pch
# (same options, its own and those that what it links asks for, same language
# and code properties) reuses that target's precompiled GoogleTest/GoogleMock headers;
# extra definitions do not matter. A source with options of its own compiles
# without them.
function(qvn_share_test_pch)
  if(NOT QVN_TESTS OR NOT QVN_TEST_PCH OR NOT TARGET qvn_test_pch)
    return()
  endif()
  # iface_options(out target): the compile options everything TARGET links
  # asks for.
  macro(iface_options out tgt)
    qvn_link_closure(_closure ${tgt})
    set(${out} "")
    foreach(_d IN LISTS _closure)
      # A pkg-config package found in a folder below cannot be read from
      # here; those of this tree ask for include folders and definitions
      # only. (Were one to ask for an option that matters, clang would stop
      # with "... differs in PCH file vs. current file".)
      if(TARGET ${_d} AND NOT _d STREQUAL "${tgt}")
        # Options, and position-independent code asked for by a library (Qt
        # does).
        foreach(_p INTERFACE_COMPILE_OPTIONS INTERFACE_POSITION_INDEPENDENT_CODE)
          get_target_property(_o ${_d} ${_p})
          if(_o)
            list(APPEND ${out} "${_p}=${_o}")
          endif()
        endforeach()
      endif()
    endforeach()
    list(REMOVE_DUPLICATES ${out})
    list(SORT ${out})
  endmacro()
  qvn_pch_props_read(qvn_test_pch ref)
  # Only the header's own compilation leaves its time stamp out.
  list(REMOVE_ITEM ref_COMPILE_OPTIONS "SHELL:-Xclang -fno-pch-timestamp")
  iface_options(ref_iface qvn_test_pch)
  get_property(tests GLOBAL PROPERTY QVN_GTEST_TARGETS)
  set(shared 0)
  foreach(t IN LISTS tests)
    qvn_pch_props_match(same ${t} ref)
    if(same)
      iface_options(iface ${t})
      if(NOT "${iface}" STREQUAL "${ref_iface}")
        set(same FALSE)
      endif()
    endif()
    if(NOT same)
      continue()
    endif()
    target_precompile_headers(${t} REUSE_FROM qvn_test_pch)
    math(EXPR shared "${shared} + 1")
    qvn_pch_skip_own_options(${t})
  endforeach()
  list(LENGTH tests all)
  message(STATUS "Test programs sharing the precompiled test headers: ${shared} of ${all}")
endfunction()

# qvn_share_lib_pch(): called once at the end of the top CMakeLists.txt, after
# qvn_instrument_fuzzed. Two carriers precompile the standard library and
# log4cxx headers most library sources include, one with libFuzzer's coverage
# instrumentation and one without (clang refuses a header built otherwise).
# Every library of this tree compiled exactly like one of them (same options,
# its own and those asked for by what it links, same language and code
# properties) reuses that carrier's header; its C sources and sources with
# options of their own compile without it.
function(qvn_share_lib_pch)
  if(NOT QVN_LIB_PCH)
    return()
  endif()
  set(anchor "${CMAKE_BINARY_DIR}/lib-pch/anchor.cpp")
  file(CONFIGURE OUTPUT "${anchor}" CONTENT "// The precompiled library headers' carrier.\n")
  # Our own headers stay out: a change to one would rebuild every library,
  # for no gain measured over these.
  set(headers <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstring> <deque>
              <filesystem> <functional> <iomanip> <list> <map> <memory> <mutex> <optional> <set> <span>
              <sstream> <string> <thread> <tuple> <unordered_map> <variant> <vector> <log4cxx/logger.h>)
  set(carriers qvn_lib_pch)
  add_library(qvn_lib_pch STATIC "${anchor}")
  if(QVN_FUZZ)
    add_library(qvn_lib_pch_fuzz STATIC "${anchor}")
    target_compile_options(qvn_lib_pch_fuzz PRIVATE -fsanitize=fuzzer-no-link)
    list(APPEND carriers qvn_lib_pch_fuzz)
  endif()
  foreach(c IN LISTS carriers)
    target_precompile_headers(${c} PRIVATE ${headers})
    qvn_pch_props_read(${c} ${c})
    # Without a time stamp in the header ccache can reuse what was built with it.
    target_compile_options(${c} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endforeach()
  qvn_collect_targets("${PROJECT_SOURCE_DIR}" all)
  set(shared 0)
  set(libs 0)
  foreach(t IN LISTS all)
    get_target_property(type ${t} TYPE)
    get_target_property(imported ${t} IMPORTED)
    if(imported OR t IN_LIST carriers OR NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$")
      continue()
    endif()
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reuse)
      continue()
    endif()
    get_target_property(srcs ${t} SOURCES)
    set(cxx FALSE)
    foreach(src IN LISTS srcs)
      if(src MATCHES "\\.(cpp|cc|cxx)$")
        set(cxx TRUE)
      endif()
    endforeach()
    if(NOT cxx)
      continue()
    endif()
    math(EXPR libs "${libs} + 1")
    set(carrier "")
    foreach(c IN LISTS carriers)
      qvn_pch_props_match(same ${t} ${c})
      if(same)
        set(carrier ${c})
      endif()
    endforeach()
    if(NOT carrier)
      continue()
    endif()
    # Options or position-independent code asked for by what it links (Qt
    # asks for -fPIC) would not fit the header.
    qvn_link_closure(closure ${t})
    set(asked FALSE)
    foreach(d IN LISTS closure)
      if(TARGET ${d} AND NOT d STREQUAL "${t}")
        foreach(p INTERFACE_COMPILE_OPTIONS INTERFACE_POSITION_INDEPENDENT_CODE)
          get_target_property(o ${d} ${p})
          if(o)
            set(asked TRUE)
          endif()
        endforeach()
      endif()
    endforeach()
    if(asked)
      continue()
    endif()
    target_precompile_headers(${t} REUSE_FROM ${carrier})
    math(EXPR shared "${shared} + 1")
    qvn_pch_skip_own_options(${t} CXX_ONLY)
  endforeach()
  message(STATUS "Libraries sharing the precompiled library headers: ${shared} of ${libs}")
endfunction()
