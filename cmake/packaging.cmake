# What `cmake --install` puts beside the programs, and the packages CPack makes of it: a Debian
# package from a Linux tree, a zip of the two .exe files with their README from the Windows tree.
set(CPACK_PACKAGE_NAME lumivo)
set(CPACK_PACKAGE_VENDOR "the Lumivo developers")
set(CPACK_PACKAGE_CONTACT "the Lumivo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "remote desktop for small-screen devices")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  include(cmake/windows_zip.cmake)
else()
  include(cmake/debian_package.cmake)
endif()
include(CPack)
