# SPDX-License-Identifier: MIT
# platform/win32's window: included by platform/win32/CMakeLists.txt.

# The window: a Platform over the Win32 API (common controls 6, GDI, PlaySound,
# ShellExecute), with one wait for window messages, the board's socket and
# other handles (MsgWaitForMultipleObjectsEx).
add_library(tastomat_platform_win32 STATIC
  win32_controls.cpp
  win32_media.cpp
  win32_platform.cpp
  win32_text.cpp
  win32_waits.cpp
  win32_windows.cpp
)
target_link_libraries(tastomat_platform_win32
  PUBLIC tastomat_platform tastomat_event_queue tastomat_system_text
  PRIVATE tastomat_session_objects comctl32 gdi32 ole32 shell32 winmm ws2_32)

# The resources: the manifest (common controls 6, DPI awareness) and the media
# (RCDATA by name), which the tests of the window link as well
# (tastomat_win32_resources), and for the program tastomat.rc with both, its
# icon and its version record. The version record comes from the project's
# version and description, as the Linux build's does (cmake/build_config.h.in).
set(TASTOMAT_WIN32_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(TASTOMAT_WIN32_BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR})
set(TASTOMAT_MEDIA_DIR ${CMAKE_SOURCE_DIR}/media)
foreach(rc manifest media tastomat)
  configure_file(${rc}.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${rc}.rc @ONLY)
endforeach()
set(rc_inputs ${CMAKE_CURRENT_SOURCE_DIR}/tastomat.manifest ${TASTOMAT_MEDIA_DIR}/click.wav
  ${TASTOMAT_MEDIA_DIR}/logo.bmp ${TASTOMAT_MEDIA_DIR}/icon.bmp)
set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/tastomat.rc APPEND PROPERTY OBJECT_DEPENDS
  ${rc_inputs} ${CMAKE_CURRENT_SOURCE_DIR}/tastomat.ico ${CMAKE_CURRENT_BINARY_DIR}/manifest.rc
  ${CMAKE_CURRENT_BINARY_DIR}/media.rc)
set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/manifest.rc ${CMAKE_CURRENT_BINARY_DIR}/media.rc
  APPEND PROPERTY OBJECT_DEPENDS ${rc_inputs})
add_library(tastomat_win32_resources OBJECT
  ${CMAKE_CURRENT_BINARY_DIR}/manifest.rc ${CMAKE_CURRENT_BINARY_DIR}/media.rc)

# tastomat.exe: a GUI program (-mwindows) with a wide entry point (-municode).
add_executable(tastomat WIN32 win_main.cpp ${CMAKE_CURRENT_BINARY_DIR}/tastomat.rc)
target_link_options(tastomat PRIVATE -municode)
target_link_libraries(tastomat PRIVATE tastomat_app tastomat_platform_win32)
# The programs lie at the top of the build, beside the installer.
set_target_properties(tastomat PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
