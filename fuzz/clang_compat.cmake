# Included at the end of project() by the `fuzz` preset (CMAKE_PROJECT_INCLUDE).
# libstdc++ 12 hides <expected> from clang 14, which reports an older
# __cpp_concepts; and clang before 16 cannot choose between constrained
# destructors (it takes the defaulted one, deleted for a non-trivial error
# type). Raising __cpp_concepts for everything would send <variant> down the
# same path, so only a copy of <expected> sees the raised value, and the copy
# has no defaulted destructors: every expected is then non-trivially
# destructible, which only costs constexpr use.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 16)
  return()
endif()
find_file(QUORVANTA_LIBSTDCXX_EXPECTED expected PATHS ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES} NO_DEFAULT_PATH)
if(NOT QUORVANTA_LIBSTDCXX_EXPECTED)
  return()
endif()
file(READ ${QUORVANTA_LIBSTDCXX_EXPECTED} text)
string(REPLACE "constexpr ~expected() = default;" "" text "${text}")
string(REGEX REPLACE "constexpr ~expected\\(\\)[ \t\r\n]*requires[^{]*{" "constexpr ~expected() {" text "${text}")
set(compat_dir ${CMAKE_BINARY_DIR}/clang-compat)
file(WRITE ${compat_dir}/expected.tmp
  "#pragma push_macro(\"__cpp_concepts\")\n#undef __cpp_concepts\n#define __cpp_concepts 202002L\n"
  "${text}"
  "\n#pragma pop_macro(\"__cpp_concepts\")\n")
file(COPY_FILE ${compat_dir}/expected.tmp ${compat_dir}/expected ONLY_IF_DIFFERENT)
include_directories(BEFORE SYSTEM ${compat_dir})
