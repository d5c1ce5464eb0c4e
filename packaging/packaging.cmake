# Installation and the Debian package.  `cmake --install` puts the program
# in bin/, its manual page in share/man/man1/, the systemd user unit of
# quento-sig's follower in lib/systemd/user/, the sample tagline file, the
# copyright notice, the changelog, the README and the guides of docs/ in
# share/doc/quento/ and the follower's autostart entry in
# share/doc/quento/examples/, and `cmake --build BUILD --target uninstall`
# takes them away again; `cpack` in a build directory wraps the same files
# into quento_VERSION_ARCH.deb.
include(GNUInstallDirs)

# The changelog's newest entry is the package version: refuse a mismatch
# here rather than ship a package whose changelog contradicts it.
file(STRINGS packaging/changelog QUENTO_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT QUENTO_CHANGELOG_TOP MATCHES "^quento \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog does not begin with version ${PROJECT_VERSION}: "
                      "${QUENTO_CHANGELOG_TOP}")
endif()

# Manual pages and changelogs are installed compressed, without a time stamp
# in the gzip header, so that two builds give the same bytes.
find_program(QUENTO_GZIP gzip REQUIRED)
function(quento_gzip source name)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${copy}
    COMMAND ${QUENTO_GZIP} -9nf ${copy}
    DEPENDS ${source}
    VERBATIM)
endfunction()
quento_gzip(man/quento.1 quento.1)
quento_gzip(man/quento-sig.1 quento-sig.1)
quento_gzip(packaging/changelog changelog)
add_custom_target(quento_docs ALL DEPENDS quento.1.gz quento-sig.1.gz changelog.gz)

# The user unit's place is relative to the prefix: systemd looks for user
# units in lib/systemd/user of /usr and of /usr/local, and pkg-config's
# systemduserunitdir, asked for this prefix, says where this system's
# systemd looks when it has been built otherwise.  Without
# that variable (no systemd.pc, as on a machine without systemd) the place is
# the one systemd looks in by default.  Under ~/.local systemd looks in
# share/systemd/user instead: QUENTO_USER_UNIT_DIR says so for such a prefix.
find_program(QUENTO_PKG_CONFIG pkg-config)
set(quento_user_unit_dir lib/systemd/user)
if(QUENTO_PKG_CONFIG)
  execute_process(
    COMMAND ${QUENTO_PKG_CONFIG} --define-variable=prefix=${CMAKE_INSTALL_PREFIX}
            --variable=systemduserunitdir systemd
    OUTPUT_VARIABLE quento_pkg_unit_dir OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE quento_pkg_status ERROR_QUIET)
  string(LENGTH "${CMAKE_INSTALL_PREFIX}/" quento_prefix_length)
  string(SUBSTRING "${quento_pkg_unit_dir}" 0 ${quento_prefix_length} quento_pkg_prefix)
  if(quento_pkg_status EQUAL 0 AND quento_pkg_prefix STREQUAL "${CMAKE_INSTALL_PREFIX}/")
    string(SUBSTRING "${quento_pkg_unit_dir}" ${quento_prefix_length} -1 quento_user_unit_dir)
  endif()
endif()
set(QUENTO_USER_UNIT_DIR ${quento_user_unit_dir} CACHE STRING
    "Where the systemd user unit is installed, relative to the prefix or absolute")

# The uninstall target undoes the installs from this build directory: it
# removes the files they wrote, then the directories they made, those that
# are empty.  CMake's manifest lists files only, so the first install rule
# notes which of these directories, and of their parents, are missing:
# every destination below must be one of them.  The last rule, run once
# every other has been, adds the manifest's files to the note
# (packaging/install_note.cmake).
set(quento_install_dirs ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1
    ${CMAKE_INSTALL_DOCDIR} ${CMAKE_INSTALL_DOCDIR}/docs ${CMAKE_INSTALL_DOCDIR}/docs/images
    ${CMAKE_INSTALL_DOCDIR}/examples ${QUENTO_USER_UNIT_DIR})
function(quento_install_note step)
  install(CODE "
    set(QUENTO_INSTALL_STEP ${step})
    set(QUENTO_INSTALL_DIRS \"${quento_install_dirs}\")
    set(QUENTO_BUILD_DIR \"${CMAKE_CURRENT_BINARY_DIR}\")
    include(\"${CMAKE_CURRENT_SOURCE_DIR}/packaging/install_note.cmake\")")
endfunction()
quento_install_note(begin)
cmake_language(DEFER CALL quento_install_note end)
configure_file(packaging/uninstall.cmake.in cmake_uninstall.cmake @ONLY)
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_BINARY_DIR}/cmake_uninstall.cmake
  VERBATIM)

install(TARGETS quento quento-sig RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cpack, cmake --install --strip) also drops the
# compiler's .comment section, as Debian's own packaging tools do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program quento quento-sig)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quento.1.gz ${CMAKE_CURRENT_BINARY_DIR}/quento-sig.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES sample/taglines.txt packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The guides go beside the manual pages, so that a package user has the
# desktop mail clients' recipes too; the README's links into docs/ hold there.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

# The user unit and the autostart entry run quento-sig from where it is
# installed, and the prefix is known only then (`cmake --install --prefix`,
# cpack's /usr): they are configured as they are installed.  The autostart
# entry is an example, in share/doc/quento/examples/, for the user to copy
# to ~/.config/autostart/: installed where sessions look, it would start a
# follower for every user of the machine.
install(CODE "
  # Makes the path in the variable absolute, under the install's prefix.
  macro(quento_absolute var)
    if(NOT IS_ABSOLUTE \"\${\${var}}\")
      set(\${var} \"\${CMAKE_INSTALL_PREFIX}/\${\${var}}\")
    endif()
  endmacro()
  # Configures packaging/NAME.in with BINDIR and installs it in DIR.  A macro,
  # so that file(INSTALL) adds to the manifest of this install's own scope.
  macro(quento_install_configured name dir)
    set(quento_dir \"\${dir}\")
    quento_absolute(quento_dir)
    configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/packaging/\${name}.in\"
                   \"${CMAKE_CURRENT_BINARY_DIR}/install/\${name}\" @ONLY)
    file(INSTALL DESTINATION \"\${quento_dir}\" TYPE FILE
         FILES \"${CMAKE_CURRENT_BINARY_DIR}/install/\${name}\")
  endmacro()
  set(BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  quento_absolute(BINDIR)
  quento_install_configured(quento-sig.service \"${QUENTO_USER_UNIT_DIR}\")
  quento_install_configured(quento-sig@.service \"${QUENTO_USER_UNIT_DIR}\")
  quento_install_configured(quento-sig.desktop \"${CMAKE_INSTALL_DOCDIR}/examples\")
  quento_install_configured(quento-sig-work.desktop \"${CMAKE_INSTALL_DOCDIR}/examples\")")

# Directories a umask of 002 would leave group-writable are 0755 in the package.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quento)
set(CPACK_PACKAGE_VENDOR "quento developers")
set(CPACK_PACKAGE_CONTACT "quento developers <quento@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rotating taglines for e-mail signatures")
set(CPACK_PACKAGE_DESCRIPTION
"Each run rewrites one signature file with the header, the next tagline and
the footer of a tagline file that you keep, and stores its rotation counter
as a user extended attribute on the tagline file.  A mail client runs it
before each message is sent: as the mail client's Message Send Exit it finds
the signature file in the account's signature list, and for any mail client
that reads its signature from a file it rewrites the file named with -o.
quento-sig prints the next signature on standard output instead, for mail
clients that insert the output of a signature command (mutt, neomutt, aerc,
alpine, s-nail, Emacs), on the same rotation.  With --follow it keeps a
signature file rotating, writing the next signature each time a mail client
has read it; a systemd user unit runs it.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the binary needs (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
