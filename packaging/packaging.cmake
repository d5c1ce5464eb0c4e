# Installation and the Debian package.  `cmake --install` puts the program
# in bin/, its manual page in share/man/man1/ and the sample tagline file,
# the copyright notice and the changelog in share/doc/quento/; `cpack` in a
# build directory wraps the same files into quento_VERSION_ARCH.deb.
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
alpine, s-nail, Emacs), on the same rotation.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends comes from the libraries the binary needs (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
