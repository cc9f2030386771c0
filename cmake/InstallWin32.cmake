# Packs dolvane.exe for Windows users: `cpack -G NSIS` makes dolvane-<version>-setup.exe, a
# per-user installer with a Start-menu entry and an uninstaller; `cpack -G ZIP` the portable
# copy. The two lay the same files out differently, as two install components:
#   installed: bin\ (the programs) and share\dolvane\ (the demos), so the program keeps its
#              scripts under %LOCALAPPDATA%\Dolvane and copies the demos there once;
#   portable:  the programs and 脚本\ (the demos) side by side, so the scripts stay beside it.
set(programs dolvane dolvane-cli dolvane-guard)
file(GLOB demo_scripts CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/demo/*.jb)

install(TARGETS ${programs} RUNTIME DESTINATION bin COMPONENT installed)
install(FILES ${demo_scripts} DESTINATION share/dolvane COMPONENT installed)
install(TARGETS ${programs} RUNTIME DESTINATION . COMPONENT portable)
install(FILES ${demo_scripts} DESTINATION 脚本 COMPONENT portable)
# The licence goes with every copy, as it asks.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT installed)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT portable)

set(CPACK_PACKAGE_NAME dolvane)
set(CPACK_PACKAGE_VENDOR Dolvane)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Records and plays mouse and keyboard scripts")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Dolvane)
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Dolvane)
set(CPACK_GENERATOR "NSIS;ZIP")
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENT_INSTALLED_REQUIRED ON)
set(CPACK_COMPONENT_INSTALLED_DISPLAY_NAME "Dolvane")
# Which component each generator packs.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackWin32Options.cmake)

# The installer: per user, no administrator needed, under %LOCALAPPDATA%\Programs.
set(CPACK_NSIS_INSTALL_ROOT "$LOCALAPPDATA\\\\Programs")
# CMake's NSIS template with three changes (cmake/nsis): it asks for no administrator rights,
# the installer is a 64-bit program, as the programs are (a Wine without its 32-bit half runs no
# other), and it speaks Simplified Chinese only, as the program does.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/nsis)
set(CPACK_NSIS_PACKAGE_NAME Dolvane)
set(CPACK_NSIS_DISPLAY_NAME Dolvane)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/resources/windows/dolvane.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/resources/windows/dolvane.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME bin\\\\dolvane.exe)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# The Start-menu entry: bin\dolvane.exe as "Dolvane".
set(CPACK_PACKAGE_EXECUTABLES dolvane Dolvane)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY bin)
# The licence page, and a finish page that offers to start the program.
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_NSIS_MUI_FINISHPAGE_RUN dolvane.exe)
# What is packed is stripped of its debugging sections (two thirds of each program); the
# build's own binaries keep them for the tests and the debugger.
set(CPACK_STRIP_FILES ON)
include(CPack)
