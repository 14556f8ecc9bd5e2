# Read by cpack for each generator: the components each Linux archive holds
# (cmake/release.cmake), all of them in one archive.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENTS_ALL programs manuals tarball)
elseif(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL programs deb)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()
