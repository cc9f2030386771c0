# Installs Dolvane as a Linux desktop program and packs it as a Debian package (cpack -G DEB):
# programs, menu entry, icons, AppStream metadata, man pages, bash completion, the demo scripts.
include(GNUInstallDirs)

set(DOLVANE_MAINTAINER "Dolvane developers <dev@dolvane.invalid>")
# The date of this version, for the AppStream release and the package's changelog.
set(DOLVANE_RELEASE_DATE "2025-06-01")
set(DOLVANE_RELEASE_DATE_RFC2822 "Sun, 01 Jun 2025 00:00:00 +0000")
set(DOLVANE_APP_ID org.dolvane.Dolvane)
set(linux ${PROJECT_SOURCE_DIR}/resources/linux)
set(generated ${CMAKE_BINARY_DIR}/install)

install(TARGETS dolvane-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET dolvane)
  install(TARGETS dolvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES ${linux}/${DOLVANE_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
configure_file(${linux}/${DOLVANE_APP_ID}.metainfo.xml ${generated}/${DOLVANE_APP_ID}.metainfo.xml
               @ONLY)
install(FILES ${generated}/${DOLVANE_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The hicolor theme has folders for these sizes only; 20 and 40 stay inside the binary.
foreach(size 16 24 32 48 64 96 128)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icon/dolvane-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME dolvane.png)
endforeach()

# The program copies these into a user's new script folder (ScriptHome.cpp finds them as
# <prefix>/share/dolvane beside <prefix>/bin).
file(GLOB demo_scripts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/demo/*.jb)
install(FILES ${demo_scripts} DESTINATION ${CMAKE_INSTALL_DATADIR}/dolvane)

install(FILES ${linux}/dolvane-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME dolvane-cli)

# Man pages: scdoc sources, turned into roff and compressed (Debian ships them gzipped, without
# a time stamp so the package builds the same twice).
find_program(SCDOC scdoc)
find_program(GZIP gzip REQUIRED)
if(SCDOC)
  set(man_pages)
  foreach(page dolvane dolvane-cli)
    set(roff ${generated}/man/${page}.1)
    add_custom_command(
      OUTPUT ${roff}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}/man
      COMMAND ${SCDOC} < ${PROJECT_SOURCE_DIR}/doc/${page}.1.scd > ${roff}
      COMMAND ${GZIP} -9nf -k ${roff}
      DEPENDS ${PROJECT_SOURCE_DIR}/doc/${page}.1.scd
      COMMENT "Man page ${page}.1"
      VERBATIM)
    list(APPEND man_pages ${roff}.gz)
  endforeach()
  add_custom_target(dolvane_man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(WARNING "scdoc not found: no man pages (tools/install-deps.sh installs it)")
endif()

# Debian wants a changelog and a copyright file in the package's doc folder.
configure_file(${linux}/changelog.in ${generated}/changelog @ONLY)
add_custom_command(
  OUTPUT ${generated}/changelog.gz
  COMMAND ${GZIP} -9nf -k ${generated}/changelog
  DEPENDS ${generated}/changelog
  VERBATIM)
add_custom_target(dolvane_changelog ALL DEPENDS ${generated}/changelog.gz)
install(FILES ${generated}/changelog.gz ${linux}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/dolvane)

set(CPACK_PACKAGE_NAME dolvane)
set(CPACK_PACKAGE_VENDOR "Dolvane developers")
set(CPACK_PACKAGE_CONTACT "${DOLVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "record, edit and replay mouse and keyboard macros")
set(CPACK_PACKAGE_DESCRIPTION "\
Dolvane records what you do with the mouse and the keyboard as a plain-text
script, lets you edit scripts by hand, and plays them back: cursor moves, left
and right clicks, typed text and waits, one file or a whole folder. Scripts are
GBK text files with Chinese keywords.

The package holds the window (dolvane) and the command-line tool (dolvane-cli).
Both work on X11 desktops; in a Wayland session, only with Xwayland windows.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DOLVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its X11 platform plugin at run time, so the libraries do not name it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Chinese captions need a CJK font; the window's dialogs read Qt's Chinese translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-zenhei, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
