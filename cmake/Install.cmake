# Where "cmake --install" and the Debian package put things (the programs
# themselves are installed by their own folders' install(TARGETS)).
# With the prefix /usr the udev rule lands in /usr/lib/udev/rules.d, the
# folder udev reads; PELORIN_UDEV_RULES_DIR moves it (relative: under the prefix).
include(GNUInstallDirs)
set(PELORIN_UDEV_RULES_DIR "lib/udev/rules.d" CACHE STRING "Folder for the udev rule (relative: under the install prefix)")
install(FILES ${CMAKE_SOURCE_DIR}/resources/udev/70-quorvel-camera.rules DESTINATION ${PELORIN_UDEV_RULES_DIR})
if(PELORIN_WITH_QT)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/pelorin.desktop ${CMAKE_SOURCE_DIR}/resources/desktop/zenfro.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  # The icons as drawn by resources/icons/make_icons.py.
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()
