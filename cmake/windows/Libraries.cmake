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

# The image decoders' libraries, from Debian's source packages like brotli's:
# zlib and libpng for PNG (and PNG-in-ICO), libjpeg-turbo's C code for JPEG
# (without its SIMD parts, which need NASM; icons and page images are small).
function(quorvanta_debian_source package pattern out_var)
  set(fetch_dir ${deps_dir}/${package})
  file(GLOB found LIST_DIRECTORIES true ${fetch_dir}/${pattern})
  if(NOT found)
    file(MAKE_DIRECTORY ${fetch_dir})
    message(STATUS "Fetching Debian's ${package} source package")
    execute_process(COMMAND apt-get source -qq ${package}
                    WORKING_DIRECTORY ${fetch_dir} RESULT_VARIABLE fetched ERROR_VARIABLE fetch_errors)
    file(GLOB found LIST_DIRECTORIES true ${fetch_dir}/${pattern})
    if(NOT fetched EQUAL 0 OR NOT found)
      message(FATAL_ERROR "`apt-get source ${package}` failed (${fetched}): ${fetch_errors}\n"
                          "Run scripts/install-deps.sh --windows, which adds the source entries it needs.")
    endif()
  endif()
  list(GET found 0 first)
  set(${out_var} ${first} PARENT_SCOPE)
endfunction()

function(quorvanta_third_party_library name)
  add_library(${name} STATIC ${ARGN})
  target_compile_options(${name} PRIVATE -w)
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
endfunction()

quorvanta_debian_source(zlib "zlib-*" zlib_dir)
set(zlib_sources adler32.c compress.c crc32.c deflate.c infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c
    zutil.c)
list(TRANSFORM zlib_sources PREPEND ${zlib_dir}/)
quorvanta_third_party_library(zlib_static ${zlib_sources})
target_include_directories(zlib_static SYSTEM PUBLIC ${zlib_dir})

quorvanta_debian_source(libpng1.6 "libpng1.6-*" png_dir)
set(png_config_dir ${deps_dir}/png-config)
configure_file(${png_dir}/scripts/pnglibconf.h.prebuilt ${png_config_dir}/pnglibconf.h COPYONLY)
set(png_sources png.c pngerror.c pngget.c pngmem.c pngpread.c pngread.c pngrio.c pngrtran.c pngrutil.c pngset.c
    pngtrans.c pngwio.c pngwrite.c pngwtran.c pngwutil.c)
list(TRANSFORM png_sources PREPEND ${png_dir}/)
quorvanta_third_party_library(png_static ${png_sources})
target_include_directories(png_static SYSTEM PUBLIC ${png_dir} ${png_config_dir})
target_link_libraries(png_static PUBLIC zlib_static)
add_library(PNG::PNG ALIAS png_static)

quorvanta_debian_source(libjpeg-turbo "libjpeg-turbo-*" jpeg_dir)
function(quorvanta_jpeg_config)
  # The values its own CMake build writes for an 8-bit, SIMD-less build with
  # arithmetic coding and memory sources.
  file(STRINGS ${jpeg_dir}/CMakeLists.txt version_line REGEX "^set\\(VERSION ")
  string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" VERSION "${version_line}")
  string(REPLACE "." ";" parts ${VERSION})
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 patch)
  math(EXPR LIBJPEG_TURBO_VERSION_NUMBER "${major} * 1000000 + ${minor} * 1000 + ${patch}")
  set(JPEG_LIB_VERSION 62)
  set(BITS_IN_JSAMPLE 8)
  set(C_ARITH_CODING_SUPPORTED 1)
  set(D_ARITH_CODING_SUPPORTED 1)
  set(MEM_SRCDST_SUPPORTED 1)
  set(BUILD "debian")
  set(CMAKE_PROJECT_NAME libjpeg-turbo)
  set(INLINE "__inline__ __attribute__((always_inline))")
  set(THREAD_LOCAL "__thread")
  set(SIZE_T 8)
  set(COPYRIGHT_YEAR "")
  set(config_dir ${deps_dir}/jpeg-config)
  configure_file(${jpeg_dir}/jconfig.h.in ${config_dir}/jconfig.h)
  configure_file(${jpeg_dir}/jconfigint.h.in ${config_dir}/jconfigint.h)
  configure_file(${jpeg_dir}/jversion.h.in ${config_dir}/jversion.h)
  set(jpeg_config_dir ${config_dir} PARENT_SCOPE)
endfunction()
quorvanta_jpeg_config()
set(jpeg_sources jcapimin.c jcapistd.c jccoefct.c jccolor.c jcdctmgr.c jchuff.c jcicc.c jcinit.c jcmainct.c
    jcmarker.c jcmaster.c jcomapi.c jcparam.c jcphuff.c jcprepct.c jcsample.c jctrans.c jdapimin.c jdapistd.c
    jdatadst.c jdatasrc.c jdcoefct.c jdcolor.c jddctmgr.c jdhuff.c jdicc.c jdinput.c jdmainct.c jdmarker.c
    jdmaster.c jdmerge.c jdphuff.c jdpostct.c jdsample.c jdtrans.c jerror.c jfdctflt.c jfdctfst.c jfdctint.c
    jidctflt.c jidctfst.c jidctint.c jidctred.c jquant1.c jquant2.c jutils.c jmemmgr.c jmemnobs.c jaricom.c
    jcarith.c jdarith.c jsimd_none.c)
list(TRANSFORM jpeg_sources PREPEND ${jpeg_dir}/)
quorvanta_third_party_library(jpeg_static ${jpeg_sources})
target_include_directories(jpeg_static SYSTEM PUBLIC ${jpeg_dir} ${jpeg_config_dir})
add_library(JPEG::JPEG ALIAS jpeg_static)
