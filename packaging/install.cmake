# Install layout on Linux: the program, its desktop entry and its icon in the
# hicolor theme, so desktops list and show it like any other application.
include(GNUInstallDirs)
install(TARGETS quorvanta RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quorvanta.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(icon "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:256x256")
  string(REPLACE ":" ";" icon "${icon}")
  list(GET icon 0 file)
  list(GET icon 1 size)
  install(FILES ${PROJECT_SOURCE_DIR}/shell/icons/${file}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps RENAME quorvanta.png)
endforeach()

# The Debian package of this build, in <build>/deb/ (scripts/package.sh builds
# it from a Release tree). The product's control fields come from the generator.
add_custom_target(deb
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DCONTROL=${QUORVANTA_GENERATED_DIR}/debian-control -DOUT_DIR=${PROJECT_BINARY_DIR}/deb
          -P ${PROJECT_SOURCE_DIR}/packaging/build_deb.cmake
  COMMENT "Building the Debian package"
  VERBATIM)
add_dependencies(deb quorvanta)
