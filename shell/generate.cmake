# Runs the build-time generator over a configuration file and builds its output
# into a static library holding the context factory. The generator writes a
# depfile naming every file it read, so a change to any of them (and only
# then) regenerates the context. Arguments after out_dir go to the generator
# as they are (a test build's own catalogues or capabilities folder).
function(quorvanta_generate_context target config out_dir)
  set(outputs
    ${out_dir}/context_factory.cpp
    ${out_dir}/asset_data.cpp
    ${out_dir}/access_data.cpp
    ${out_dir}/quorvanta.rc
    ${out_dir}/quorvanta.manifest
    ${out_dir}/debian-control)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${QUORVANTA_CODEGEN_COMMAND}
      --config ${config}
      --out-dir ${out_dir}
      --depfile ${out_dir}/codegen.d
      --catalogue-dir ${PROJECT_SOURCE_DIR}/casement/permissions
      --catalogue opener=${PROJECT_SOURCE_DIR}/shell/src/opener/permissions.json
      --global-api-script ${PROJECT_SOURCE_DIR}/shell/src/bridge/js/global_api.js
      --global-api-script ${PROJECT_SOURCE_DIR}/shell/src/opener/js/global_api.js
      --global-api-script ${PROJECT_SOURCE_DIR}/shell/src/services/js/event.js
      --global-api-script ${PROJECT_SOURCE_DIR}/shell/src/services/js/dpi.js
      --global-api-script ${PROJECT_SOURCE_DIR}/shell/src/services/js/window.js
      --global-api-script ${PROJECT_SOURCE_DIR}/shell/src/services/js/webview.js
      --global-api-script ${PROJECT_SOURCE_DIR}/shell/src/services/js/app.js
      --global-api-script ${PROJECT_SOURCE_DIR}/shell/src/services/js/path.js
      --global-api-script ${PROJECT_SOURCE_DIR}/shell/src/services/js/mocks.js
      --global-api-script ${PROJECT_SOURCE_DIR}/shell/src/services/js/image.js
      --global-api-script ${PROJECT_SOURCE_DIR}/shell/src/services/js/menu.js
      --global-api-script ${PROJECT_SOURCE_DIR}/shell/src/services/js/tray.js
      ${ARGN}
    DEPFILE ${out_dir}/codegen.d
    DEPENDS ${QUORVANTA_CODEGEN_DEPENDS} ${config}
    COMMENT "Generating the context factory from ${config}"
    VERBATIM)
  add_library(${target} STATIC ${out_dir}/context_factory.cpp ${out_dir}/asset_data.cpp ${out_dir}/access_data.cpp)
  target_link_libraries(${target} PUBLIC quorvanta_core)
endfunction()
