# `cpack -G DEB` in a build folder: a Debian package of what `cmake --install`
# installs. The files of the package name each other by their installed
# paths, which the configuration fixed, so the package uses the configured
# prefix; a Debian package wants /usr (tools/package.sh configures so).
set(CPACK_PACKAGE_NAME hvsyslog)
set(CPACK_PACKAGE_VENDOR "Halvorn Project")
set(CPACK_PACKAGE_CONTACT "Halvorn Project <hvsyslog@halvorn.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "syslog daemon routing by syslog.conf, and a command-line sender")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# The configuration and logrotate files go to /etc, outside the prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://halvorn.example/")
# The summary line comes from CPACK_PACKAGE_DESCRIPTION_SUMMARY.
set(CPACK_PACKAGE_DESCRIPTION
    "hvsyslogd receives syslog messages over UDP, TCP and a local socket and routes them by syslog.conf to log files, the journal, other syslog hosts and users' terminals. hvlogger sends syslog messages over UDP.")
# The libraries the programs link, found by dpkg-shlibdeps (dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# procps: the unit's reload runs /bin/kill.
set(CPACK_DEBIAN_PACKAGE_DEPENDS procps)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS logrotate)
include(GNUInstallDirs)
if(NOT WIN32)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/conffiles.in ${CMAKE_BINARY_DIR}/debian/conffiles @ONLY)
  foreach(script postinst prerm postrm)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${script} ${CMAKE_BINARY_DIR}/debian/${script}
                   FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                    WORLD_EXECUTE COPYONLY)
  endforeach()
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${CMAKE_BINARY_DIR}/debian/conffiles ${CMAKE_BINARY_DIR}/debian/postinst ${CMAKE_BINARY_DIR}/debian/prerm
      ${CMAKE_BINARY_DIR}/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/HvPackageCheck.cmake)
include(CPack)
