# Builds the Debian package from a built tree: cmake --install into a staging
# folder, the program stripped, the Debian documents beside it, then the
# control file (the generator's product fields plus architecture, installed
# size and the dependencies dpkg-shlibdeps finds), packed by dpkg-deb.
# Usage: cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DCONTROL=... -DOUT_DIR=... -P build_deb.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${status}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# Compressed the Debian way: best ratio, no name or time stamp in the header.
function(gzip_to source destination)
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${destination} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot compress ${source}")
  endif()
endfunction()

set(root ${BUILD_DIR}/deb/root)
file(REMOVE_RECURSE ${BUILD_DIR}/deb)
file(MAKE_DIRECTORY ${root}/DEBIAN ${OUT_DIR})
run(${CMAKE_COMMAND} -E env DESTDIR=${root} ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr)
# Stripped as Debian's own packages are: no symbols, no compiler notes.
run(strip --remove-section=.comment --remove-section=.note --strip-unneeded ${root}/usr/bin/quorvanta)

file(READ ${CONTROL} control)
string(REGEX MATCH "^Package: ([^\n]+)\nVersion: ([^\n]+)\n" head "${control}")
set(package ${CMAKE_MATCH_1})
set(version ${CMAKE_MATCH_2})
if(NOT package OR NOT version)
  message(FATAL_ERROR "${CONTROL} does not start with Package and Version")
endif()

set(doc ${root}/usr/share/doc/${package})
file(MAKE_DIRECTORY ${doc} ${root}/usr/share/man/man1)
file(COPY_FILE ${SOURCE_DIR}/packaging/copyright ${doc}/copyright)
# The changelog is kept by hand; its newest entry must be this version.
file(STRINGS ${SOURCE_DIR}/packaging/changelog first LIMIT_COUNT 1)
if(NOT first MATCHES "^${package} \\(([^)]+)\\)" OR NOT CMAKE_MATCH_1 STREQUAL version)
  message(FATAL_ERROR "packaging/changelog starts with `${first}`; add an entry for ${package} ${version}")
endif()
gzip_to(${SOURCE_DIR}/packaging/changelog ${doc}/changelog.gz)
gzip_to(${SOURCE_DIR}/packaging/quorvanta.1 ${root}/usr/share/man/man1/quorvanta.1.gz)

# Whatever the umask was: directories and programs 0755, other files 0644.
run(chmod -R u=rwX,go=rX ${root})

# Installed-Size as dpkg-gencontrol counts it: KiB per file, rounded up, and
# one for every other entry.
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
set(kib 0)
set(sums "")
foreach(entry ${entries})
  if(entry MATCHES "^DEBIAN")
    continue()
  endif()
  if(IS_DIRECTORY ${root}/${entry} OR IS_SYMLINK ${root}/${entry})
    math(EXPR kib "${kib} + 1")
  else()
    file(SIZE ${root}/${entry} size)
    math(EXPR kib "${kib} + (${size} + 1023) / 1024")
    file(MD5 ${root}/${entry} md5)
    string(APPEND sums "${md5}  ${entry}\n")
  endif()
endforeach()
file(WRITE ${root}/DEBIAN/md5sums "${sums}")

# dpkg-shlibdeps reads debian/control from where it runs; it needs only the names.
set(shlibs_dir ${BUILD_DIR}/deb/shlibs)
file(WRITE ${shlibs_dir}/debian/control "Source: ${package}\n\nPackage: ${package}\nArchitecture: any\n")
execute_process(COMMAND dpkg-shlibdeps -O -e${root}/usr/bin/quorvanta WORKING_DIRECTORY ${shlibs_dir}
                RESULT_VARIABLE status OUTPUT_VARIABLE shlibs ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0 OR NOT shlibs MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "dpkg-shlibdeps failed:\n${shlibs}\n${err}")
endif()
# The web engine, and the opener's handler for URLs and files.
set(depends "${CMAKE_MATCH_1}, chromium, xdg-utils")

run(dpkg --print-architecture)
set(architecture ${out})

string(FIND "${control}" "Description:" at)
string(SUBSTRING "${control}" 0 ${at} fields)
string(SUBSTRING "${control}" ${at} -1 description)
file(WRITE ${root}/DEBIAN/control
     "${fields}Architecture: ${architecture}\nInstalled-Size: ${kib}\nDepends: ${depends}\n${description}")
file(CHMOD ${root}/DEBIAN/control ${root}/DEBIAN/md5sums
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

run(dpkg-deb --root-owner-group --build ${root} ${OUT_DIR})
message(STATUS "${out}")
