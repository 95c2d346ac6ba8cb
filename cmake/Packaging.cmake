# What an installation holds, and the Debian package made of it (cpack -G
# DEB; the package presets build one): the editor in bin/ (stripped; its
# install rule is beside its target in src/), its man page in section 1, the
# copyright file and the changelog, compressed as Debian keeps them, and the
# bash completion. `cmake --install` puts the same files under its prefix.

# The man page, its title line given the version, then gzip -9n as Debian does: best compression, and no file name
# or time stamp in it, so the same page always makes the same bytes.
find_program(GZIP_COMMAND gzip REQUIRED)
set(PLAYEREDIT_MAN_PAGE ${PROJECT_BINARY_DIR}/doc/playeredit.1)
add_custom_command(
  OUTPUT ${PLAYEREDIT_MAN_PAGE}.gz
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/doc/playeredit.1 -DOUT=${PLAYEREDIT_MAN_PAGE}
          -DVERSION=${PROJECT_VERSION} -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
  COMMAND ${GZIP_COMMAND} -9nf ${PLAYEREDIT_MAN_PAGE}
  DEPENDS ${PROJECT_SOURCE_DIR}/doc/playeredit.1 ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
  COMMENT "Compressing the man page"
  VERBATIM)
add_custom_target(man_page ALL DEPENDS ${PLAYEREDIT_MAN_PAGE}.gz)
install(FILES ${PLAYEREDIT_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(PLAYEREDIT_PACKAGE_MAINTAINER "playeredit maintainers <maintainers@playeredit.invalid>"
  CACHE STRING "The Maintainer field of the Debian package: a name and a mail address")

# The copyright file in Debian's machine-readable form, made of LICENSE (the
# MIT licence, "Expat" in Debian's names): its copyright line, then its
# notice as the licence's text, each line indented, an empty one as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" copyright_line "${license}")
string(FIND "${license}" "Permission is hereby granted" notice_start)
if(NOT copyright_line OR notice_start EQUAL -1)
  message(FATAL_ERROR "LICENSE: no copyright line or no permission notice")
endif()
set(PLAYEREDIT_COPYRIGHT "${CMAKE_MATCH_1}")
string(SUBSTRING "${license}" ${notice_start} -1 notice)
string(STRIP "${notice}" notice)
string(REPLACE "\n\n" "\n.\n" notice "${notice}")
string(REPLACE "\n" "\n " notice "${notice}")
set(PLAYEREDIT_LICENSE_TEXT " ${notice}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${PROJECT_BINARY_DIR}/debian/copyright
               @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The changelog, its entry for this version made from the version the
# project() line gives (a new version gets its own entry in changelog.in,
# the one before keeping its number written out). A package whose version
# has no Debian revision is native, so the file is changelog.gz.
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog
               @ONLY)
add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${GZIP_COMMAND} -9nkf ${PROJECT_BINARY_DIR}/debian/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Where bash-completion looks for a command's completion (under /usr/local
# too, from XDG_DATA_DIRS).
install(FILES ${PROJECT_SOURCE_DIR}/completions/playeredit
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME playeredit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "editor for the player file of a turn-based mining game")
# Debian's long description: paragraphs of text; CPack indents them and
# marks the empty line between them.
set(CPACK_PACKAGE_DESCRIPTION
  "playeredit is a full-screen editor for PLAYER.DAT, the file in which a
turn-based mining game keeps its miners as fixed 95-byte records. It shows
one miner per screen and lets a game operator overwrite gold, coins on hand,
coins in bank, laborers, carts, mines, turns left and the date last played;
every change is written back to the file at once.

It draws a DOS-style colour text console on any terminal, also over SSH, in
the DOS colours whatever the terminal's theme, and gives the terminal back its
modes at the end.")
# A package installs under /usr, not the build's own prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PLAYEREDIT_PACKAGE_MAINTAINER})
# Not "games": a games package keeps its programs in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends worked out from the binary by dpkg-shlibdeps; the C++ run-time is
# linked in, so it comes to the C library alone.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The bash completion it installs is read by bash-completion alone; the
# editor works without it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS bash-completion)
include(CPack)
