# The libraries of the Windows build, made for the target from Debian's
# packages: nlohmann-json, asio and fmt from their headers, the brotli decoder
# from Debian's source package, GoogleTest from its sources. The targets carry
# the names the Linux build gets from find_package, so the source lists need no
# second spelling.
set(deps_dir ${CMAKE_BINARY_DIR}/_deps)

# Only the libraries' own folders of /usr/include: the rest of it is the host's
# C library, which must not be seen by the cross compiler.
set(header_dir ${deps_dir}/include)
file(MAKE_DIRECTORY ${header_dir})
foreach(entry nlohmann fmt asio asio.hpp)
  if(NOT EXISTS /usr/include/${entry})
    message(FATAL_ERROR "/usr/include/${entry} is missing: run scripts/install-deps.sh --windows")
  endif()
  file(CREATE_LINK /usr/include/${entry} ${header_dir}/${entry} SYMBOLIC)
endforeach()

add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${header_dir})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

add_library(fmt INTERFACE)
target_include_directories(fmt SYSTEM INTERFACE ${header_dir})
target_compile_definitions(fmt INTERFACE FMT_HEADER_ONLY)
add_library(fmt::fmt ALIAS fmt)

find_package(Threads REQUIRED)
add_library(asio INTERFACE)
target_include_directories(asio SYSTEM INTERFACE ${header_dir})
target_compile_definitions(asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(asio INTERFACE Threads::Threads ws2_32 mswsock)

# The brotli decoder, from the source package `apt-get source` unpacks into the
# build folder at configure time (deb-src entries: install-deps.sh --windows).
set(brotli_fetch_dir ${deps_dir}/brotli)
file(GLOB brotli_source_dir LIST_DIRECTORIES true ${brotli_fetch_dir}/brotli-*/c)
if(NOT brotli_source_dir)
  file(MAKE_DIRECTORY ${brotli_fetch_dir})
  message(STATUS "Fetching Debian's brotli source package")
  execute_process(COMMAND apt-get source -qq brotli
                  WORKING_DIRECTORY ${brotli_fetch_dir} RESULT_VARIABLE fetched ERROR_VARIABLE fetch_errors)
  file(GLOB brotli_source_dir LIST_DIRECTORIES true ${brotli_fetch_dir}/brotli-*/c)
  if(NOT fetched EQUAL 0 OR NOT brotli_source_dir)
    message(FATAL_ERROR "`apt-get source brotli` failed (${fetched}): ${fetch_errors}\n"
                        "Run scripts/install-deps.sh --windows, which adds the source entries it needs.")
  endif()
endif()
set(brotli_decoder_sources common/constants.c common/context.c common/dictionary.c common/platform.c
    common/transform.c dec/bit_reader.c dec/decode.c dec/huffman.c dec/state.c)
list(TRANSFORM brotli_decoder_sources PREPEND ${brotli_source_dir}/)
add_library(brotli_decoder STATIC ${brotli_decoder_sources})
target_include_directories(brotli_decoder SYSTEM PUBLIC ${brotli_source_dir}/include)
# Third-party code: its warnings are not ours to fix, and its files are not
# made to be compiled in one batch.
target_compile_options(brotli_decoder PRIVATE -w)
set_target_properties(brotli_decoder PROPERTIES UNITY_BUILD OFF)
add_library(PkgConfig::BROTLI ALIAS brotli_decoder)

# The encoder too, for tests that pack their own asset stores; the program
# itself only decodes.
set(brotli_encoder_sources backward_references.c backward_references_hq.c bit_cost.c block_splitter.c
    brotli_bit_stream.c cluster.c command.c compress_fragment.c compress_fragment_two_pass.c dictionary_hash.c
    encode.c encoder_dict.c entropy_encode.c fast_log.c histogram.c literal_cost.c memory.c metablock.c
    static_dict.c utf8_util.c)
list(TRANSFORM brotli_encoder_sources PREPEND ${brotli_source_dir}/enc/)
add_library(brotli_encoder STATIC EXCLUDE_FROM_ALL ${brotli_encoder_sources})
target_link_libraries(brotli_encoder PUBLIC brotli_decoder)
target_compile_options(brotli_encoder PRIVATE -w)
set_target_properties(brotli_encoder PROPERTIES UNITY_BUILD OFF)

if(QUORVANTA_BUILD_TESTS)
  set(googletest_dir /usr/src/googletest)
  if(NOT EXISTS ${googletest_dir}/CMakeLists.txt)
    message(FATAL_ERROR "${googletest_dir} is missing: run scripts/install-deps.sh --windows")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${googletest_dir} ${deps_dir}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # GoogleTest names its targets GTest::gtest and so on itself.
  foreach(lib gtest gtest_main gmock gmock_main)
    target_compile_options(${lib} PRIVATE -w)
    set_target_properties(${lib} PROPERTIES UNITY_BUILD OFF)
  endforeach()
endif()
