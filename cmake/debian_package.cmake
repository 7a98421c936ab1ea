# The Linux install: desktop entries, the icon, the manual pages and the license; the Debian
# package "lumivo" made of it, its Depends computed from the programs' libraries.
set(lumivo_docdir ${CMAKE_INSTALL_DATADIR}/doc/lumivo)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/lumivo-server.desktop
              ${PROJECT_SOURCE_DIR}/resources/desktop/lumivo-mobile.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/lumivo.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${lumivo_docdir})
# Debian looks for a package's license in doc/<package>/copyright.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${lumivo_docdir} RENAME copyright)

# Manual pages, compressed as Debian keeps them (plain when gzip is missing).
find_program(LUMIVO_GZIP gzip)
set(man_pages)
foreach(page LumivoServer.1 LumivoMobile.1)
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${page})
  if(LUMIVO_GZIP)
    set(page_file ${PROJECT_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${page_file}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
                       COMMAND ${LUMIVO_GZIP} -9n -c ${source} > ${page_file}
                       DEPENDS ${source} VERBATIM)
  else()
    set(page_file ${source})
  endif()
  list(APPEND man_pages ${page_file})
endforeach()
add_custom_target(lumivo_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary above this as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "LumivoServer serves a desktop's X display to one client at a time: it sends the
part of the screen the client looks at, scaled to the client's view, as PNG or
JPEG blocks, and replays the client's pointer and keys through XTest. It runs
with a settings window or headless, for example over ssh.
LumivoMobile shows the served desktop in a device-sized view, pans and zooms
over it with a D-pad and sends stylus taps and keys; it too runs in windows or
headless, driven by commands on standard input.")
