# The program that runs during the build (the context generator) must be
# built for the build host, not the target. They come from a build of this same source tree with the host's
# compiler, restricted to those targets, so there is one definition of how
# they are built. By default that host build lives in this build folder
# (host-tools/) and is configured on first use; QUORVANTA_HOST_TOOLS_DIR names an
# existing host build folder (such as build/default) to build them in instead,
# which saves compiling them twice.
include(ExternalProject)

set(QUORVANTA_HOST_TOOLS_DIR "" CACHE PATH
    "An existing host build folder of this tree to build the generator in (empty: one of its own)")

set(host_tool_targets quorvanta-codegen)

if(QUORVANTA_HOST_TOOLS_DIR)
  get_filename_component(host_dir ${QUORVANTA_HOST_TOOLS_DIR} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  set(configure_host CONFIGURE_COMMAND "")
else()
  set(host_dir ${CMAKE_BINARY_DIR}/host-tools)
  # A plain configure with the host's compiler (no toolchain file); -O2, since
  # g++ 12 at -O3 warns falsely inside std::string.
  set(configure_host CMAKE_ARGS -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
                                -DQUORVANTA_BUILD_TESTS=OFF -DQUORVANTA_WERROR=${QUORVANTA_WERROR})
endif()

set(QUORVANTA_HOST_CODEGEN ${host_dir}/tools/codegen/quorvanta-codegen)
ExternalProject_Add(host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host_dir}
  ${configure_host}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_dir} --target ${host_tool_targets}
  # The host build knows its own sources; asking it every time costs a no-op.
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${QUORVANTA_HOST_CODEGEN}
  USES_TERMINAL_BUILD ON)

# How build steps name the generator: the host build's file, made first.
set(QUORVANTA_CODEGEN_COMMAND ${QUORVANTA_HOST_CODEGEN})
set(QUORVANTA_CODEGEN_DEPENDS host_tools ${QUORVANTA_HOST_CODEGEN})
