# Warnings and sanitizer flags go on targets, never globally.
add_library(tav_build_flags INTERFACE)
target_compile_options(tav_build_flags INTERFACE -Wall -Wextra)
# Programs, shared libraries and test programs link with LLVM's lld where the compiler can use it
# (setup.sh installs it): they are large executables of many static libraries, which lld links
# in a fraction of the default linker's time. Without lld they link with the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" TAV_LINKER_LLD)
if(TAV_LINKER_LLD)
  target_link_options(tav_build_flags INTERFACE -fuse-ld=lld)
endif()
if(TAV_SANITIZE)
  target_compile_options(tav_build_flags INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tav_build_flags INTERFACE -fsanitize=address,undefined)
endif()
if(TAV_TSAN)
  target_compile_options(tav_build_flags INTERFACE -fsanitize=thread)
  target_link_options(tav_build_flags INTERFACE -fsanitize=thread)
  # The test programs of TAV_TSAN_LABELS (tav_add_test) and what they link.
  add_custom_target(tsan_tests)
endif()
if(TAV_FUZZ)
  # Libraries get the coverage hooks of libFuzzer without its main(); the fuzz targets add
  # -fsanitize=fuzzer. Asserts stay on.
  target_compile_options(tav_build_flags INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer -O1 -gline-tables-only
    -fsanitize-ignorelist=${CMAKE_CURRENT_LIST_DIR}/fuzz_sanitizer_ignorelist.txt)
  target_link_options(tav_build_flags INTERFACE -fsanitize=address,undefined)
endif()
add_library(tav::build_flags ALIAS tav_build_flags)

# tav_uses_pch(<target>) — the target's sources start with a precompiled header that brings
# RapidJSON's configuration (no header may be included before a precompiled one), and ccache
# caches their compiles once told to trust the precompiled header.
function(tav_uses_pch target)
  set_target_properties(${target} PROPERTIES TAV_RAPIDJSON_CONFIG_IN_PCH ON)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
endfunction()

# tav_unity(<target> <batch>) — the target's sources are compiled <batch> at a time, each batch
# as one unit: the headers a batch's sources share are parsed once and the inline functions and
# templates they all use are instantiated and compiled once, where each source on its own repeats
# that work. A batch recompiles whole when one of its sources changes, so batches stay small.
# -DTAV_UNITY_BUILD=OFF compiles every source on its own, and so does a target whose UNITY_BUILD
# property is set OFF (its sources cannot share a unit). The batches are made once the folder's
# CMakeLists.txt has added all its sources.
#
# The batch files are written here rather than by CMake's UNITY_BUILD: CMake's include each source
# by its absolute path, so that ccache could not reuse a batch compiled in another checkout; these
# include them by their path in the source tree, found through the project's include folder.
function(tav_unity target batch)
  if(TAV_UNITY_BUILD)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _tav_unity_batches [[${target}]] [[${batch}]])")
  endif()
endfunction()

function(_tav_unity_batches target batch)
  get_target_property(_unity ${target} UNITY_BUILD)
  if("${_unity}" MATCHES "^(OFF|0|FALSE|NO)$")
    return()
  endif()
  get_target_property(_srcs ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  set(_kept)
  set(_pooled)
  foreach(_src IN LISTS _srcs)
    set(_path ${_src})
    if(NOT _src MATCHES "^\\$<" AND NOT IS_ABSOLUTE "${_src}")
      set(_path ${_dir}/${_src})
    endif()
    get_source_file_property(_skip ${_path} SKIP_UNITY_BUILD_INCLUSION)
    string(FIND "${_path}" "${PROJECT_SOURCE_DIR}/" _at)
    if(_path MATCHES "\\.(cc|cpp)$" AND NOT _skip AND _at EQUAL 0)
      list(APPEND _pooled ${_path})
    else()
      list(APPEND _kept ${_src})
    endif()
  endforeach()
  list(LENGTH _pooled _left)
  if(_left LESS 2)
    return()
  endif()
  set(_batches)
  set(_text "")
  set(_count 0)
  foreach(_path IN LISTS _pooled)
    file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR} ${_path})
    string(APPEND _text "#include \"${_rel}\"\n")
    math(EXPR _count "${_count} + 1")
    math(EXPR _left "${_left} - 1")
    if(_count EQUAL batch OR _left EQUAL 0)
      list(LENGTH _batches _n)
      set(_file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${_n}.cc)
      file(CONFIGURE OUTPUT ${_file} CONTENT "// One unit of ${target}'s sources (tav_unity).\n${_text}" @ONLY)
      list(APPEND _batches ${_file})
      set(_text "")
      set(_count 0)
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${_kept} ${_batches})
  # GCC takes an included source for a header and warns when a class it defines holds a type of
  # the file's anonymous namespace (-Wsubobject-linkage); in a batch, that source is the unit.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_source_files_properties(${_batches} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  endif()
endfunction()

# tav_add_library(<target> [SHARED]) — sources are the folder's .cc/.cpp/.c files.
# A library of six sources or more compiles them with one precompiled header,
# cmake/product_pch.h (the standard and RapidJSON headers): parsing those headers was a third of
# such a source's compile time, and the header costs about as much as two sources. Smaller
# libraries would spend more on it than they save.
function(tav_add_library target)
  cmake_parse_arguments(ARG "SHARED" "" "" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(ARG_SHARED)
    add_library(${target} SHARED ${_srcs})
  else()
    add_library(${target} STATIC ${_srcs})
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC tav::build_flags)
  tav_unity(${target} ${TAV_UNITY_LIBRARY_BATCH})
  list(LENGTH _srcs _count)
  if(_count GREATER_EQUAL 6 AND NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    target_precompile_headers(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:${PROJECT_SOURCE_DIR}/cmake/product_pch.h>)
    tav_uses_pch(${target})
    # GCC before 13 leaves a header's diagnostic pragmas out of a precompiled header, and
    # libstdc++ turns these warnings off around its string copies (char_traits.h) with them:
    # from a precompiled header its optimised strings would report its own copies (-Wrestrict
    # is GCC 12's false report on a string assigned from a literal, seen the same way).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
      target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX>:-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread
        -Wno-restrict>)
    endif()
  endif()
endfunction()

# tav_test_code(<target>) — how the code of the tests is compiled (the test programs and the test
# support library):
# - at -O0 in every configuration: the libraries under test keep their optimisation; for the tests'
#   own code (assertions, fixtures, fakes) -O2 only costs build time.
# - with one precompiled header, tests/support/test_pch.h, made by the support library and reused by
#   every test program (they share its flags: -O0, -fPIE, the sanitizers); it brings RapidJSON's
#   configuration with it. ccache caches these compiles once told to trust the precompiled header.
# - in batches (tav_unity), the test programs; the support library compiles each source on its
#   own, since the programs and tools that link it take from it only the objects they use, and a
#   batch would bring in the others' references to libraries they do not link.
function(tav_test_code target)
  target_compile_options(${target} PRIVATE -O0)
  if(NOT target STREQUAL "tav_test_support")
    tav_unity(${target} ${TAV_UNITY_TEST_BATCH})
  endif()
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
    return()
  endif()
  if(target STREQUAL "tav_test_support")
    target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/test_pch.h)
  else()
    target_precompile_headers(${target} REUSE_FROM tav_test_support)
  endif()
  tav_uses_pch(${target})
endfunction()

# How long ctest lets one test case run, and when the guard every test runs under
# (tests/support/test_guard) ends one that still runs, with all it started: before ctest's kill,
# which would leave its folders behind. The hang watchdog of the whole-program tests speaks first.
set(TAV_TEST_TIMEOUT 150)
set(TAV_TEST_LIMIT 130)

# tav_guarded(<var> <limit>) — the command prefix that runs a test under the guard (ended after
# <limit> seconds), in <var>. Every test of the suite requires the fixture test_leftovers, whose
# cleanup (tests/CMakeLists.txt) checks that the run left nothing.
function(tav_guarded var limit)
  set(${var} $<TARGET_FILE:tav_test_guard> --limit-s=${limit} -- PARENT_SCOPE)
endfunction()

# tav_add_test(<label> [NAME <exe>] [PROCESSORS <n>] [FIXTURES <fixture>] LIBS <libs...>) — one test program
# per folder of tests/, made of that folder's .cc files; tests are registered with CTest under <label>, each
# run under the guard and requiring the fixture test_leftovers and the CTest fixture given (their
# cleanups run once they have all finished).
function(tav_add_test label)
  cmake_parse_arguments(ARG "" "NAME;PROCESSORS;FIXTURES" "LIBS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  set(_exe tests_${label})
  if(ARG_NAME)
    set(_exe ${ARG_NAME})
  endif()
  add_executable(${_exe} ${_srcs})
  target_link_libraries(${_exe} PRIVATE ${ARG_LIBS} tav::test_support GTest::gtest GTest::gmock GTest::gtest_main)
  tav_test_code(${_exe})
  # PROCESSORS: how many cores one test of the program keeps busy (whole-program runs start
  # Chromium), so that ctest -j does not start more of them than the machine can carry.
  set(_processors 1)
  if(ARG_PROCESSORS)
    set(_processors ${ARG_PROCESSORS})
  endif()
  set(_fixtures FIXTURES_REQUIRED test_leftovers ${ARG_FIXTURES})
  # The program is listed and its cases run under the guard.
  tav_guarded(_guard ${TAV_TEST_LIMIT})
  add_dependencies(${_exe} tav_test_guard)
  if(TAV_TSAN)
    # ... with address-space randomisation off (ThreadSanitizer's runtime needs that on some
    # kernels; the script says why).
    set(_guard ${PROJECT_SOURCE_DIR}/tests/support/without_aslr.sh ${_guard})
    if(label IN_LIST TAV_TSAN_LABELS)
      add_dependencies(tsan_tests ${_exe})
    endif()
  endif()
  set_target_properties(${_exe} PROPERTIES CROSSCOMPILING_EMULATOR "${_guard}")
  # A disabled case is one that another test runs (a case that ends badly on purpose), never a
  # test of its own.
  gtest_discover_tests(${_exe}
    TEST_FILTER "-*.DISABLED_*:DISABLED_*"
    PROPERTIES LABELS ${label} TIMEOUT ${TAV_TEST_TIMEOUT} PROCESSORS ${_processors} ${_fixtures}
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# Adds every direct subfolder of the current folder that has a CMakeLists.txt.
function(tav_add_subfolders)
  file(GLOB _dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _dirs)
  foreach(dir IN LISTS _dirs)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# tav_embed_scripts(<target> HEADER <header> NAMESPACE <ns> SCRIPTS <file.js>=<symbol>...) — each
# JavaScript file (relative to the current source folder) becomes a `const std::string_view
# <ns>::<symbol>` compiled into the target, made at build time by cmake/embed_text.cmake (no
# tool beyond CMake). <header> (a path from the project's root) declares the symbols; the text
# ends with a zero byte after its last character, which the view does not count. The files are
# listed in the global property TAV_EMBEDDED_SCRIPTS, which the tests check with node --check.
function(tav_embed_scripts target)
  cmake_parse_arguments(ARG "" "HEADER;NAMESPACE" "SCRIPTS" ${ARGN})
  foreach(_entry IN LISTS ARG_SCRIPTS)
    string(REPLACE "=" ";" _pair "${_entry}")
    list(GET _pair 0 _file)
    list(GET _pair 1 _symbol)
    set(_input ${CMAKE_CURRENT_SOURCE_DIR}/${_file})
    get_filename_component(_name ${_file} NAME_WE)
    set(_output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${_name}_js.cc)
    file(RELATIVE_PATH _shown ${PROJECT_SOURCE_DIR} ${_input})
    add_custom_command(OUTPUT ${_output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${_input} -DOUTPUT=${_output} -DSHOWN=${_shown}
              -DHEADER=${ARG_HEADER} -DNAMESPACE=${ARG_NAMESPACE} -DSYMBOL=${_symbol}
              -P ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
      DEPENDS ${_input} ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
      COMMENT "Embedding ${_shown}" VERBATIM)
    # Made in the build folder: batches include sources by their path in the source tree.
    set_source_files_properties(${_output} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON
      SKIP_PRECOMPILE_HEADERS ON)
    target_sources(${target} PRIVATE ${_output})
    set_property(GLOBAL APPEND PROPERTY TAV_EMBEDDED_SCRIPTS ${_input})
  endforeach()
endfunction()
