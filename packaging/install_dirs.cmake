# The first rule of every install from a build directory: notes there,
# for cmake_uninstall.cmake, which of the install's directories are missing
# before it, with their missing parents, and the DESTDIR that the install's
# manifest is relative to.  CMake's manifest of a component install has the
# component's name; so has this note.
# In: QUENTO_INSTALL_DIRS, relative to the prefix or absolute;
# QUENTO_BUILD_DIR.
if(CMAKE_INSTALL_COMPONENT)
  set(quento_note "${QUENTO_BUILD_DIR}/install_dirs_${CMAKE_INSTALL_COMPONENT}.cmake")
else()
  set(quento_note "${QUENTO_BUILD_DIR}/install_dirs.cmake")
endif()
# An install over an earlier one keeps what the earlier one made.
set(QUENTO_MADE_DIRS "")
if(EXISTS "${quento_note}")
  include("${quento_note}")
endif()
foreach(dir IN LISTS QUENTO_INSTALL_DIRS)
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${CMAKE_INSTALL_PREFIX}/${dir}")
  endif()
  cmake_path(SET dir NORMALIZE "$ENV{DESTDIR}${dir}")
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
list(REMOVE_DUPLICATES QUENTO_MADE_DIRS)
file(WRITE "${quento_note}"
  "set(QUENTO_DESTDIR [==[$ENV{DESTDIR}]==])\nset(QUENTO_MADE_DIRS [==[${QUENTO_MADE_DIRS}]==])\n")
