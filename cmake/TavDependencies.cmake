# Every outside library comes from Debian's packages.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(CURL REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Iconv)

pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
pkg_check_modules(ALSA IMPORTED_TARGET alsa)
pkg_check_modules(MUPARSER REQUIRED IMPORTED_TARGET muparser)
pkg_check_modules(TAGLIB REQUIRED IMPORTED_TARGET taglib)
pkg_check_modules(APRUTIL REQUIRED IMPORTED_TARGET apr-util-1)
pkg_check_modules(MAD REQUIRED IMPORTED_TARGET mad)
# Package text patterns run on PCRE2, whose searches can be bounded.
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8 libpcre2-32)

find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
add_library(tav_rapidjson INTERFACE)
target_include_directories(tav_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})
# RapidJSON asserts become exceptions so that malformed input never aborts the process; a
# function-like macro cannot be passed as a definition, so it comes through a forced include.
# Targets with TAV_RAPIDJSON_CONFIG_IN_PCH set take the header from their precompiled header
# instead (the test programs: no header may be included before a precompiled one).
target_compile_options(tav_rapidjson INTERFACE
  "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<BOOL:$<TARGET_PROPERTY:TAV_RAPIDJSON_CONFIG_IN_PCH>>>>:SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/rapidjson_config.h>")
# Clang warns at every comparison of RapidJSON's member iterators (the library's operators are
# not symmetric under C++20's reversed candidates); the comparisons are right.
target_compile_options(tav_rapidjson INTERFACE
  "$<$<COMPILE_LANG_AND_ID:CXX,Clang>:-Wno-ambiguous-reversed-operator>")
add_library(tav::rapidjson ALIAS tav_rapidjson)

find_path(LAME_INCLUDE_DIR lame/lame.h REQUIRED)
find_library(LAME_LIBRARY mp3lame REQUIRED)
add_library(tav_lame INTERFACE)
target_include_directories(tav_lame SYSTEM INTERFACE ${LAME_INCLUDE_DIR})
target_link_libraries(tav_lame INTERFACE ${LAME_LIBRARY})
add_library(tav::lame ALIAS tav_lame)

find_path(MAGIC_INCLUDE_DIR magic.h REQUIRED)
find_library(MAGIC_LIBRARY magic REQUIRED)
add_library(tav_magic INTERFACE)
target_include_directories(tav_magic SYSTEM INTERFACE ${MAGIC_INCLUDE_DIR})
target_link_libraries(tav_magic INTERFACE ${MAGIC_LIBRARY})
add_library(tav::magic ALIAS tav_magic)

if(TAV_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  # Debian ships cpp-httplib as a compiled library: its compile flags must match.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
if(TAV_BUILD_BENCHMARKS)
  find_package(benchmark)
endif()
