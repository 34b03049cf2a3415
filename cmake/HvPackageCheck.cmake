# Read by cpack before it packs: a Debian package below another prefix than
# /usr installs, but logrotate and the man path of other programs do not look
# there.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(WARNING "The Debian package installs below ${CPACK_PACKAGING_INSTALL_PREFIX}, not /usr: "
                  "configure with -DCMAKE_INSTALL_PREFIX=/usr (tools/package.sh does).")
endif()
