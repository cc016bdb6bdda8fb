# Microsoft's WebView2 SDK, fetched at configure time by the .NET SDK's restore
# into the build folder (nothing of it is kept in the source tree).
#
# The SDK's static loader (WebView2LoaderStatic.lib) is built with MSVC and
# needs MSVC's runtime (__security_cookie, __guard_dispatch_icall_fptr,
# _Init_thread_header), which MinGW does not have: the program links the
# loader DLL's import library and WebView2Loader.dll ships beside the exe.
set(QUORVANTA_WEBVIEW2_VERSION 1.0.4314.35 CACHE STRING "Version of the Microsoft.Web.WebView2 package")

set(webview2_dir ${CMAKE_BINARY_DIR}/_deps/webview2)
set(webview2_native ${webview2_dir}/packages/microsoft.web.webview2/${QUORVANTA_WEBVIEW2_VERSION}/build/native)
if(NOT EXISTS ${webview2_native}/include/WebView2.h)
  find_program(DOTNET dotnet)
  if(NOT DOTNET)
    message(FATAL_ERROR "The WebView2 SDK is fetched with the .NET SDK's restore: install the .NET SDK (dotnet)")
  endif()
  # The project only downloads a package; any framework the SDK carries will do.
  execute_process(COMMAND ${DOTNET} --version OUTPUT_VARIABLE dotnet_version OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCH "^[0-9]+" dotnet_major "${dotnet_version}")
  set(WEBVIEW2_TARGET_FRAMEWORK net${dotnet_major}.0)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/WebView2Sdk.csproj.in ${webview2_dir}/WebView2Sdk.csproj @ONLY)
  message(STATUS "Fetching Microsoft.Web.WebView2 ${QUORVANTA_WEBVIEW2_VERSION}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
                          ${DOTNET} restore WebView2Sdk.csproj --packages packages
                  WORKING_DIRECTORY ${webview2_dir} RESULT_VARIABLE restored OUTPUT_VARIABLE restore_output
                  ERROR_VARIABLE restore_output)
  if(NOT restored EQUAL 0 OR NOT EXISTS ${webview2_native}/include/WebView2.h)
    message(FATAL_ERROR "Fetching Microsoft.Web.WebView2 ${QUORVANTA_WEBVIEW2_VERSION} failed:\n${restore_output}")
  endif()
endif()

# WebView2.h includes "EventToken.h"; MinGW-w64 spells it eventtoken.h, and
# the cross build runs on a case-sensitive file system.
set(webview2_shim ${webview2_dir}/shim)
file(WRITE ${webview2_shim}/EventToken.h "#pragma once\n#include <eventtoken.h>\n")

# The engine version this SDK was written against, which the environment's
# options report to the loader; the SDK keeps it in a header that needs MSVC.
file(STRINGS ${webview2_native}/include/WebView2EnvironmentOptions.h webview2_target_line
     REGEX "#define CORE_WEBVIEW_TARGET_PRODUCT_VERSION L\"[0-9.]+\"")
string(REGEX MATCH "[0-9]+[0-9.]*" webview2_target_version "${webview2_target_line}")
if(NOT webview2_target_version)
  message(FATAL_ERROR "No CORE_WEBVIEW_TARGET_PRODUCT_VERSION in the WebView2 SDK's WebView2EnvironmentOptions.h")
endif()

add_library(WebView2::Loader SHARED IMPORTED GLOBAL)
set_target_properties(WebView2::Loader PROPERTIES
  IMPORTED_LOCATION ${webview2_native}/x64/WebView2Loader.dll
  IMPORTED_IMPLIB ${webview2_native}/x64/WebView2Loader.dll.lib
  INTERFACE_INCLUDE_DIRECTORIES "${webview2_native}/include;${webview2_shim}"
  INTERFACE_COMPILE_DEFINITIONS "CASEMENT_WEBVIEW2_TARGET_VERSION=\"${webview2_target_version}\""
  # MIDL's headers use MSVC pragmas that g++ does not know.
  INTERFACE_COMPILE_OPTIONS -Wno-unknown-pragmas)
set(QUORVANTA_WEBVIEW2_LOADER_DLL ${webview2_native}/x64/WebView2Loader.dll)
