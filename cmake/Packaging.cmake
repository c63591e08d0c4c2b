# `cpack -G DEB` in the build folder: one package with what `cmake --install`
# installs, its library dependencies found by dpkg-shlibdeps (the file
# manager extension brings libnautilus-extension4 along).
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_VERSION "${VELMORA_SHORT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client of your own computer and its agent")
set(CPACK_PACKAGE_DESCRIPTION
  "Velmora signs this device in to your computer, shows its Home, Agent and settings pages, and sends files, links and text shared from other applications to it.")
set(CPACK_PACKAGE_CONTACT "Velmora developers <developers@velmora.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${VELMORA_BUILD_VERSION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
