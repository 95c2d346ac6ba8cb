# What an installation holds, and the Debian package made of it (cpack -G
# DEB; the package presets build one): the editor in bin/, its man page in
# section 1, compressed as Debian keeps man pages, and the copyright file.
# The editor's own install rule is beside its target in src/.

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
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(PLAYEREDIT_PACKAGE_MAINTAINER "playeredit maintainers <maintainers@playeredit.invalid>"
  CACHE STRING "The Maintainer field of the Debian package: a name and a mail address")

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

It draws a DOS-style colour text console on any terminal, also over SSH, and
leaves the terminal as it found it.")
# A package installs under /usr, not the build's own prefix.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# No debugging symbols, and with them no build-tree paths, in the package.
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PLAYEREDIT_PACKAGE_MAINTAINER})
# Not "games": a games package keeps its programs in /usr/games.
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends worked out from the binary by dpkg-shlibdeps; the C++ run-time is
# linked in, so it comes to the C library alone.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
