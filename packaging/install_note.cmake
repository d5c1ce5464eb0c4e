# The note of an install from a build directory, for cmake_uninstall.cmake:
# the files that the install wrote, under the DESTDIR that CMake's manifest
# leaves out, and the directories that it made.  The manifest lists files
# only, so the first install rule (QUENTO_INSTALL_STEP "begin") notes which
# of the install's directories, and of their parents, are missing; the last
# ("end") adds the manifest's files and writes the note in the build
# directory.  An install over an earlier one keeps what that one wrote and
# made.  cpack installs into a directory of its own, and leaves the note as
# it was (it rewrites install_manifest.txt with the package's paths, which
# is why the note keeps the files itself).  A component install has a note
# of its own, as it has a manifest of its own.
# In: QUENTO_INSTALL_STEP; QUENTO_INSTALL_DIRS, relative to the prefix or
# absolute; QUENTO_BUILD_DIR.
if("$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" MATCHES "/_CPack_Packages/")
  return()
endif()
if(CMAKE_INSTALL_COMPONENT)
  set(quento_note "${QUENTO_BUILD_DIR}/install_note_${CMAKE_INSTALL_COMPONENT}.cmake")
else()
  set(quento_note "${QUENTO_BUILD_DIR}/install_note.cmake")
endif()

if(QUENTO_INSTALL_STEP STREQUAL "begin")
  set(QUENTO_INSTALLED_FILES "")
  set(QUENTO_MADE_DIRS "")
  if(EXISTS "${quento_note}")
    include("${quento_note}")
  endif()
  foreach(dir IN LISTS QUENTO_INSTALL_DIRS)
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
    endif()
    # A relative prefix or DESTDIR is taken from where the install runs.
    set(dir "$ENV{DESTDIR}${dir}")
    cmake_path(ABSOLUTE_PATH dir NORMALIZE)
    string(REGEX REPLACE "(.)/+$" "\\1" dir "${dir}")
    while(NOT EXISTS "${dir}" AND NOT IS_SYMLINK "${dir}")
      list(APPEND QUENTO_MADE_DIRS "${dir}")
      cmake_path(GET dir PARENT_PATH parent)
      if(parent STREQUAL "" OR parent STREQUAL dir)
        break()
      endif()
      set(dir "${parent}")
    endwhile()
  endforeach()
else()
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    set(file "$ENV{DESTDIR}${file}")
    cmake_path(ABSOLUTE_PATH file NORMALIZE)
    list(APPEND QUENTO_INSTALLED_FILES "${file}")
  endforeach()
  list(REMOVE_DUPLICATES QUENTO_INSTALLED_FILES)
  list(REMOVE_DUPLICATES QUENTO_MADE_DIRS)
  file(WRITE "${quento_note}"
    "set(QUENTO_INSTALLED_FILES [==[${QUENTO_INSTALLED_FILES}]==])\n"
    "set(QUENTO_MADE_DIRS [==[${QUENTO_MADE_DIRS}]==])\n")
endif()
