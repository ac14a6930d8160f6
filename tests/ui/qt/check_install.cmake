# Installs the build into a scratch tree (TREE/usr) and checks that the programs, the desktop file,
# the icons, the software-centre description, the man pages, the documents and the shell
# completion are where the system looks for them, and what the software centres and the desktop's
# checkers make of them.
set(PREFIX "${TREE}/usr")
file(REMOVE_RECURSE "${TREE}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

foreach(path
    bin/msg2mbx
    bin/msg2mbx-cli
    share/applications/msg2mbx.desktop
    share/icons/hicolor/16x16/apps/msg2mbx.png
    share/icons/hicolor/32x32/apps/msg2mbx.png
    share/icons/hicolor/48x48/apps/msg2mbx.png
    share/icons/hicolor/64x64/apps/msg2mbx.png
    share/icons/hicolor/128x128/apps/msg2mbx.png
    share/icons/hicolor/256x256/apps/msg2mbx.png
    share/icons/hicolor/scalable/apps/msg2mbx.svg
    share/metainfo/example.msg2mbx.msg2mbx.metainfo.xml
    share/msg2mbx/screenshots/window.png
    share/doc/msg2mbx/README.md
    share/man/man1/msg2mbx.1
    share/man/man1/msg2mbx-cli.1
    share/bash-completion/completions/msg2mbx-cli)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

file(READ "${PREFIX}/share/applications/msg2mbx.desktop" desktop)
foreach(line "Type=Application" "Exec=msg2mbx %f" "Icon=msg2mbx" "Terminal=false")
  string(FIND "${desktop}" "\n${line}\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "msg2mbx.desktop lacks ${line}")
  endif()
endforeach()

find_program(DESKTOP_FILE_VALIDATE desktop-file-validate)
if(DESKTOP_FILE_VALIDATE)
  execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} "${PREFIX}/share/applications/msg2mbx.desktop"
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${out}")
  endif()
endif()

# The software centres' view of the tree, and the documents with their links (the man pages name
# the Debian packages' folders: scripts/test-deb.sh checks those).
foreach(check
    "bash;${SOURCE_DIR}/tests/packaging/appstream_test.sh;${TREE}"
    "python3;${SOURCE_DIR}/tests/packaging/installed_docs_test.py;${PREFIX}/share/doc/msg2mbx")
  execute_process(COMMAND ${check} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${check}: ${out}")
  endif()
endforeach()

# The icons are PNG files of their size.
foreach(size 16 32 48 64 128 256)
  file(READ "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/msg2mbx.png" header
       LIMIT 24 HEX)
  string(SUBSTRING "${header}" 0 16 signature)
  string(SUBSTRING "${header}" 32 16 dimensions)
  math(EXPR hex_size "${size}" OUTPUT_FORMAT HEXADECIMAL)
  string(REPLACE "0x" "" hex_size "${hex_size}")
  string(LENGTH "${hex_size}" length)
  while(length LESS 8)
    string(PREPEND hex_size "0")
    string(LENGTH "${hex_size}" length)
  endwhile()
  if(NOT signature STREQUAL "89504e470d0a1a0a" OR NOT dimensions STREQUAL "${hex_size}${hex_size}")
    message(FATAL_ERROR "icon ${size}: not a ${size} x ${size} PNG (${header})")
  endif()
endforeach()
