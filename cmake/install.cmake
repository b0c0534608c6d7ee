# Installing Quill (cmake --install) and packaging it for Debian (cpack -G DEB).
#
#   sbin/                  quilld and the five query tools (they need root)
#   bin/                   pathview, sanscan, fcsim
#   lib/quill/             the simulator's drop-in libHBAAPI.so.2, vendor
#                          library and SG_IO shim (fcsim --kernel preloads
#                          it); reached only through the fcsim launcher
#                          (it looks in ../lib/quill), never by the loader;
#                          and the Linux FC vendor library, which the system's
#                          wrapper loads when /etc/hba.conf names it
#   lib/systemd/system/    quilld.service (installed, not enabled or started)
#   /etc/logrotate.d/      quilld, the trace log's rotation (a conffile;
#                          under any prefix but /usr: PREFIX/etc/logrotate.d)
#   share/man/man1, man8   manual pages
#   share/doc/quill/       README, fcsim.md, protocol.md and its schemas,
#                          pathview's JSON page and schema, copyright,
#                          changelog, examples/ (with examples/prometheus/)
#
# Included from the top-level CMakeLists.txt after every folder is added, so
# that targets defined in other folders can be installed from here.
include(GNUInstallDirs)

set(QUILL_PRIVATE_LIBDIR lib/quill)
set(QUILL_UNITDIR lib/systemd/system)

# Programs.
install(TARGETS quilld adapterscan targetscan switchscan unitscan bindscan
  RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(TARGETS pathview sanscan fcsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The simulator's libraries and the Linux FC vendor library, in a private
# folder that the dynamic loader does not search: installed programs always
# use the system's libHBAAPI.
install(TARGETS fcsim_drop_in fcsim_vendor fcsim_kernel quill_linuxfc
  LIBRARY DESTINATION ${QUILL_PRIVATE_LIBDIR}
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Manual pages, compressed as Debian ships them (man reads them either way).
set(QUILL_MAN_PAGES quilld.8 adapterscan.8 targetscan.8 switchscan.8 unitscan.8 bindscan.8
    pathview.1 sanscan.1 fcsim.1)
set(gz_pages)
foreach(page ${QUILL_MAN_PAGES})
  set(src ${CMAKE_SOURCE_DIR}/man/${page})
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${src} ${gz}
    DEPENDS ${src} VERBATIM)
  list(APPEND gz_pages ${gz})
  string(REGEX REPLACE ".*\\." "" section ${page})
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endforeach()
add_custom_target(quill_man ALL DEPENDS ${gz_pages})

# Documents and examples.
set(QUILL_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${QUILL_CHANGELOG_GZ}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${CMAKE_SOURCE_DIR}/packaging/changelog ${QUILL_CHANGELOG_GZ}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
add_custom_target(quill_changelog ALL DEPENDS ${QUILL_CHANGELOG_GZ})
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright ${QUILL_CHANGELOG_GZ}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The simulator's SAN file format and call log, for fcsim(1).
install(FILES ${CMAKE_SOURCE_DIR}/sim/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME fcsim.md)
# The agent's protocol for its clients, with the request and response schemas.
install(FILES ${CMAKE_SOURCE_DIR}/docs/protocol.md ${CMAKE_SOURCE_DIR}/docs/quill-request.rng
  ${CMAKE_SOURCE_DIR}/docs/quill-response.rng DESTINATION ${CMAKE_INSTALL_DOCDIR})
# pathview -J's documents, for the scripts that read them.
install(FILES ${CMAKE_SOURCE_DIR}/docs/pathview-json.md ${CMAKE_SOURCE_DIR}/docs/pathview.schema.json
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
file(GLOB QUILL_EXAMPLES ${CMAKE_SOURCE_DIR}/examples/*.xml ${CMAKE_SOURCE_DIR}/examples/*.json
     ${CMAKE_SOURCE_DIR}/examples/*.conf ${CMAKE_SOURCE_DIR}/packaging/quilld-allow.conf.example)
install(FILES ${QUILL_EXAMPLES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
file(GLOB QUILL_PROMETHEUS_EXAMPLES ${CMAKE_SOURCE_DIR}/examples/prometheus/*.yml)
install(FILES ${QUILL_PROMETHEUS_EXAMPLES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/prometheus)

# The service unit. Its ExecStart names /usr/sbin/quilld; installed under
# another prefix it names that prefix's sbin instead. This is decided at
# install time, when the prefix is known (cmake --install --prefix, cpack).
install(CODE "
  set(sbindir \"${CMAKE_INSTALL_SBINDIR}\")
  if(NOT IS_ABSOLUTE \"\${sbindir}\")
    set(sbindir \"\${CMAKE_INSTALL_PREFIX}/\${sbindir}\")
  endif()
  file(READ \"${CMAKE_SOURCE_DIR}/packaging/quilld.service\" unit)
  string(REPLACE \"/usr/sbin/quilld\" \"\${sbindir}/quilld\" unit \"\${unit}\")
  file(WRITE \"${CMAKE_BINARY_DIR}/packaging/quilld.service\" \"\${unit}\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${QUILL_UNITDIR}\" TYPE FILE
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       FILES \"${CMAKE_BINARY_DIR}/packaging/quilld.service\")
")

# The trace log's logrotate rule: /etc/logrotate.d for a system install
# under /usr (the package), PREFIX/etc/logrotate.d under any other prefix.
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(rotdir /etc/logrotate.d)
  else()
    set(rotdir \"\${CMAKE_INSTALL_PREFIX}/etc/logrotate.d\")
  endif()
  file(INSTALL DESTINATION \"\${rotdir}\" TYPE FILE RENAME quilld
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       FILES \"${CMAKE_SOURCE_DIR}/packaging/logrotate\")
")

# Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quill)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quill developers")
set(QUILL_PACKAGE_MAINTAINER "Quill developers <quill@example.org>" CACHE STRING
    "Maintainer field of the Debian package")
set(CPACK_PACKAGE_CONTACT ${QUILL_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Fibre Channel storage discovery agent and tools")
# CPack makes the control file's Description from the summary (first line)
# and this text (one leading space per line, " ." for an empty line).
set(CPACK_PACKAGE_DESCRIPTION "Quill discovers the Fibre Channel storage environment of a host through the
FC-HBA library and reports it: adapters and ports with link error counters,
FCP targets with their SCSI identity, fabric switches and their ports,
logical units with identifiers and capacities, raw INQUIRY pages and the
mapping to the operating system's SCSI devices.

The package holds the agent quilld, which answers XML requests over HTTP
(its systemd unit is installed but neither enabled nor started), the query
tools adapterscan, targetscan, switchscan, unitscan and bindscan, which chain
in a shell pipe, pathview, which draws the host-centric path view, audits
path redundancy and writes the topology for Graphviz, sanscan, which
collects the same view from the agents of many hosts, and the simulated SAN
fcsim for trying everything without Fibre Channel hardware.")
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Dependencies from the programs' libraries (libhbaapi2, libexpat1, the C
# and C++ runtimes) with their versions, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_SOURCE_DIR}/packaging/postinst
    ${CMAKE_SOURCE_DIR}/packaging/conffiles
    ${CMAKE_SOURCE_DIR}/packaging/prerm
    ${CMAKE_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
