# The Debian package, `cpack -G DEB` in a Release build (scripts/package.sh does it and
# checks the result): roriroz_<version>_amd64.deb, its dependencies found by dpkg-shlibdeps.
# The programs are stripped in it (Debian wants them so); their debug information goes to
# roriroz-dbgsym_<version>_amd64.ddeb beside it, which stack traces find by build ID under
# /usr/lib/debug once it is installed.

# Update with the project version.
set(RORIROZ_RELEASE_DATE "2026-12-25")
set(RORIROZ_RELEASE_DATE_RFC2822 "Fri, 25 Dec 2026 00:00:00 +0000")
set(RORIROZ_MAINTAINER "The Roriroz maintainers <maintainers@users.noreply.c-seed-684385c8.example>")

configure_file(${PROJECT_SOURCE_DIR}/data/io.github.roriroz.Roriroz.metainfo.xml.in
               ${RORIROZ_GENERATED}/io.github.roriroz.Roriroz.metainfo.xml @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/changelog.Debian.in
               ${RORIROZ_GENERATED}/changelog @ONLY)
add_custom_command(
  OUTPUT ${RORIROZ_GENERATED}/changelog.gz
  COMMAND ${GZIP_PROGRAM} -9n -c ${RORIROZ_GENERATED}/changelog > ${RORIROZ_GENERATED}/changelog.gz
  DEPENDS ${RORIROZ_GENERATED}/changelog)
add_custom_target(roriroz_changelog ALL DEPENDS ${RORIROZ_GENERATED}/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/data/copyright ${RORIROZ_GENERATED}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/roriroz)

set(CPACK_PACKAGE_NAME roriroz)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${RORIROZ_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch ID3 tagger and renamer for folders of MP3 files")
# CPack puts the summary first; this is the extended description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Roriroz writes ID3v1 and ID3v2 tags into whole folders of MP3 files, renames
files and folders by formulas over their tags, fills tags from file names or
from the FreeDB CD database, writes playlists and finds files whose tags are
incomplete. Frames it does not manage (pictures, lyrics) are carried over and
audio bytes are never changed.
.
The package holds the Qt desktop program roriroz and the command-line
program roriroz-cli, which runs the same operations.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://roriroz.example.org/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is opened with dlopen at the first request, so dpkg-shlibdeps cannot see it (the
# programs set CURLOPT_PROTOCOLS_STR, new in 7.85).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.85.0)")
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# CPack splits the debug information off unstripped programs only, and strips them then.
set(CPACK_STRIP_FILES OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_GENERATOR DEB)
include(CPack)
