# The Debian package, built with "cpack -G DEB" in a build folder: one package
# "pelorin" holding both programs, the udev rule, the desktop entries and the
# icons, installed under /usr.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "pelorin")
set(CPACK_PACKAGE_VENDOR "Quorvel Digital Cameras")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Pelorin developers <pelorin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Line-scanning camera back control and firmware loader")
set(CPACK_PACKAGE_DESCRIPTION "Pelorin drives a line-scanning digital camera back over USB or SCSI: \
prescans, scans, series and image retrieval with their settings. Zenfro loads new firmware into \
the camera insert. Includes the udev rule that gives the user at the seat access to the camera.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The shared libraries' packages come from dpkg-shlibdeps; the X11 platform
# plugin is loaded at run time, so no library link names it.
find_program(PELORIN_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(PELORIN_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
else()
  # Debian 12's packages of the libraries the programs link.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.36), libstdc++6 (>= 12), libgcc-s1, libqt6core6 (>= 6.4), \
libqt6gui6 (>= 6.4), libqt6widgets6 (>= 6.4), libqt6network6 (>= 6.4), libqt6multimedia6 (>= 6.4), \
libusb-1.0-0 (>= 2:1.0.26), liblcms2-2 (>= 2.14), qt6-qpa-plugins")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/cmake/debian/postinst;${CMAKE_SOURCE_DIR}/cmake/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
