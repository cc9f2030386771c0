# Read by cpack for each generator (see InstallWin32.cmake): the installer packs the installed
# layout, the ZIP the portable one.
if(CPACK_GENERATOR STREQUAL "ZIP")
  set(CPACK_COMPONENTS_ALL portable)
  set(CPACK_PACKAGE_FILE_NAME "dolvane-${CPACK_PACKAGE_VERSION}-portable")
  # The archive unpacks into a folder of its own.
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_COMPONENTS_ALL installed)
  set(CPACK_PACKAGE_FILE_NAME "dolvane-${CPACK_PACKAGE_VERSION}-setup")
endif()
