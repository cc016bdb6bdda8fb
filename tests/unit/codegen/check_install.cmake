# Installs the build into a scratch prefix and checks the Linux layout.
# Usage: cmake -DBUILD_DIR=... -DPREFIX=... -P check_install.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()
set(expected
  bin/quorvanta
  share/applications/quorvanta.desktop
  share/icons/hicolor/32x32/apps/quorvanta.png
  share/icons/hicolor/128x128/apps/quorvanta.png
  share/icons/hicolor/256x256/apps/quorvanta.png)
foreach(f ${expected})
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# Each hicolor folder must hold an image of its own size (PNG width at byte 16).
foreach(size 32 128 256)
  file(READ ${PREFIX}/share/icons/hicolor/${size}x${size}/apps/quorvanta.png head LIMIT 24 HEX)
  string(SUBSTRING "${head}" 32 8 width_hex)
  math(EXPR width "0x${width_hex}")
  if(NOT width EQUAL size)
    message(FATAL_ERROR "hicolor ${size}x${size} holds a ${width} pixel image")
  endif()
endforeach()
execute_process(COMMAND desktop-file-validate ${PREFIX}/share/applications/quorvanta.desktop
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installed desktop entry is not valid:\n${out}")
endif()
file(REMOVE_RECURSE ${PREFIX})
