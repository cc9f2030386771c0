# xprobe and the harness that drives it, shared by tests/desktop and bench/ (either may be
# built without the other).
find_package(X11 REQUIRED)
find_package(Threads REQUIRED)
if(NOT TARGET xprobe)
  add_executable(xprobe ${CMAKE_CURRENT_LIST_DIR}/xprobe.cpp)
  target_link_libraries(xprobe PRIVATE X11::X11)
endif()
if(NOT TARGET dolvane_probe_harness)
  add_library(dolvane_probe_harness STATIC
    ${CMAKE_CURRENT_LIST_DIR}/harness/ProbeHarness.cpp
    ${CMAKE_CURRENT_LIST_DIR}/harness/Recordings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/harness/XClient.cpp
    ${CMAKE_CURRENT_LIST_DIR}/harness/ScreenPainter.cpp)
  target_include_directories(dolvane_probe_harness PUBLIC ${CMAKE_CURRENT_LIST_DIR}/harness)
  target_link_libraries(dolvane_probe_harness PUBLIC Threads::Threads dolvane_app_common
                        dolvane_platform)
  target_link_libraries(dolvane_probe_harness PRIVATE X11::X11 X11::Xtst)
  # Where xprobe is; DOLVANE_XPROBE in the environment overrides it.
  target_compile_definitions(dolvane_probe_harness PUBLIC DOLVANE_XPROBE="$<TARGET_FILE:xprobe>")
  add_dependencies(dolvane_probe_harness xprobe)
endif()
