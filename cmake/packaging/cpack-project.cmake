# Read by cpack before each generator runs (CPACK_PROJECT_CONFIG_FILE).
# Debian's packages install under /usr, with the libraries in the
# architecture's folder (lib/x86_64-linux-gnu): GNUInstallDirs chooses that
# folder only for a build configured with that prefix, and the package
# installs where the build's install rules say.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_ZELVANE_INSTALL_PREFIX MATCHES "^/usr/?$")
  message(FATAL_ERROR
    "Debian packages are made from a build configured with -DCMAKE_INSTALL_PREFIX=/usr; "
    "this one installs under ${CPACK_ZELVANE_INSTALL_PREFIX}")
endif()
