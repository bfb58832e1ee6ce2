# Linux: each package's documents in share/doc/<package>, with its copyright
# and changelog as Debian keeps them, and the station's files for the system:
# its user (sysusers.d) and its settings file in /etc.
set(PBXLINK_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)
set(PBXLINK_DOC_ROOT ${CMAKE_INSTALL_DATAROOTDIR}/doc)

# The changelog's first entry names the version the packages carry.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PBXLINK_DEBIAN_DIR}/changelog)
file(STRINGS ${PBXLINK_DEBIAN_DIR}/changelog pbxlink_changelog_top LIMIT_COUNT 1)
string(REPLACE "." "\\." pbxlink_version_pattern "${PROJECT_VERSION}")
if(NOT pbxlink_changelog_top MATCHES "^pbxlink \\(${pbxlink_version_pattern}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog: the first entry is not for version ${PROJECT_VERSION}")
endif()
set(PBXLINK_CHANGELOG_GZ ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
execute_process(COMMAND gzip -9 -n -c ${PBXLINK_DEBIAN_DIR}/changelog OUTPUT_FILE ${PBXLINK_CHANGELOG_GZ}
                RESULT_VARIABLE pbxlink_gzip_rc)
if(NOT pbxlink_gzip_rc EQUAL 0)
  message(FATAL_ERROR "gzip could not compress packaging/debian/changelog")
endif()

set(pbxlink_doc_packages runtime:libpbxlink1 dev:libpbxlink-dev)
if(TARGET pbxlink-host)
  list(APPEND pbxlink_doc_packages station:pbxlink-station)
endif()
foreach(pair IN LISTS pbxlink_doc_packages)
  string(REPLACE ":" ";" pair "${pair}")
  list(GET pair 0 component)
  list(GET pair 1 package)
  # The tags that stay, each with its reason (lintian --info --pedantic).
  if(EXISTS ${PBXLINK_DEBIAN_DIR}/${package}/lintian-overrides)
    install(FILES ${PBXLINK_DEBIAN_DIR}/${package}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            RENAME ${package} COMPONENT ${component})
  endif()
  install(FILES ${PBXLINK_DEBIAN_DIR}/copyright ${PBXLINK_CHANGELOG_GZ}
          DESTINATION ${PBXLINK_DOC_ROOT}/${package} COMPONENT ${component})
endforeach()

# The guide where its links to ../examples/ and ../tools/*/README.md hold: the
# repository's layout again under the package's documents.
set(PBXLINK_DEV_DOCDIR ${PBXLINK_DOC_ROOT}/libpbxlink-dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/integrating.md DESTINATION ${PBXLINK_DEV_DOCDIR}/docs COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${PBXLINK_DEV_DOCDIR}/examples COMPONENT dev)
foreach(tool host sim)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/${tool}/README.md DESTINATION ${PBXLINK_DEV_DOCDIR}/tools/${tool}
          COMPONENT dev)
endforeach()

if(TARGET pbxlink-host)
  foreach(tool host sim trace)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/${tool}/README.md
            DESTINATION ${PBXLINK_DOC_ROOT}/pbxlink-station/tools/${tool} COMPONENT station)
  endforeach()
  # Where the READMEs' links to ../../docs/ land, and what the administrator reads first.
  # All of docs/ but the guide, so that a page added there is linked to soundly too.
  file(GLOB pbxlink_station_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
  # The guide is the development package's, with the examples it links to.
  list(REMOVE_ITEM pbxlink_station_docs ${PROJECT_SOURCE_DIR}/docs/integrating.md)
  install(FILES ${pbxlink_station_docs} DESTINATION ${PBXLINK_DOC_ROOT}/pbxlink-station/docs COMPONENT station)
  install(FILES ${PBXLINK_DEBIAN_DIR}/pbxlink-station/README.Debian DESTINATION ${PBXLINK_DOC_ROOT}/pbxlink-station
          COMPONENT station)
  install(FILES ${PBXLINK_DEBIAN_DIR}/pbxlink-station/sysusers.conf DESTINATION lib/sysusers.d
          RENAME pbxlink-station.conf COMPONENT station EXCLUDE_FROM_ALL)
  # The unit reads it; a conffile, so an upgrade keeps the administrator's edits.
  install(FILES ${PBXLINK_DEBIAN_DIR}/pbxlink-station/pbxlink-host.conf DESTINATION /etc/pbxlink
          COMPONENT station EXCLUDE_FROM_ALL)
endif()
