# The steps of an install that go beyond copying files, run by cmake --install
# and by cpack's install alike, from the install rules of
# packaging/CMakeLists.txt. CMAKE_INSTALL_PREFIX and DESTDIR are the install's
# own, which may differ from the build's (cmake --install --prefix).

# The folder where a destination of the install rules lands.
function(vornik_landing out destination)
  if(NOT IS_ABSOLUTE "${destination}")
    set(destination "${CMAKE_INSTALL_PREFIX}/${destination}")
  endif()
  string(REGEX REPLACE "/+$" "" destination "$ENV{DESTDIR}${destination}")
  set(${out} "${destination}" PARENT_SCOPE)
endfunction()

# A staged install (DESTDIR set, as cpack's is) fills a tree that becomes a
# package: nothing of it is recorded for cmake_uninstall.cmake.
function(vornik_staged out)
  if("$ENV{DESTDIR}" STREQUAL "")
    set(${out} FALSE PARENT_SCOPE)
  else()
    set(${out} TRUE PARENT_SCOPE)
  endif()
endfunction()

# Before anything is copied: the folders of the destinations, and of the
# folders above them, that do not exist yet (the prefix itself, maybe).
# Those that exist after the install are the install's to take back.
function(vornik_note_new_folders)
  set(new_folders)
  foreach(destination IN LISTS ARGN)
    vornik_landing(folder "${destination}")
    while(NOT folder STREQUAL "" AND NOT EXISTS "${folder}")
      list(APPEND new_folders "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES new_folders)
  set(vornik_new_folders "${new_folders}" PARENT_SCOPE)
endfunction()

# The programs without their .comment section: the compiler's name and version
# from every object linked in, which Debian's packages do not carry.
function(vornik_drop_comment objcopy bindir)
  vornik_landing(folder "${bindir}")
  foreach(program IN LISTS ARGN)
    execute_process(COMMAND "${objcopy}" --remove-section=.comment "${folder}/${program}"
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endfunction()

# zsh's completion where zsh looks for it: in Debian's folder for packages
# under the prefix /usr, in the one for local additions anywhere else. A
# macro, so that the file enters this install's manifest.
macro(vornik_install_zsh_completion file datadir)
  string(REGEX REPLACE "(.)/+$" "\\1" vornik_prefix "${CMAKE_INSTALL_PREFIX}")
  if(vornik_prefix STREQUAL "/usr")
    set(vornik_zsh_folder vendor-completions)
  else()
    set(vornik_zsh_folder site-functions)
  endif()
  file(INSTALL "${file}" DESTINATION "${CMAKE_INSTALL_PREFIX}/${datadir}/zsh/${vornik_zsh_folder}")
endmacro()

# After everything is copied: the files of this install and the folders it
# made, added to the manifest that cmake_uninstall.cmake reads (a folder's
# line ends in "/"). The manifest is the build tree's own; packaging never
# writes it.
function(vornik_record_install manifest)
  vornik_staged(staged)
  if(staged)
    return()
  endif()
  set(entries)
  if(EXISTS "${manifest}")
    file(STRINGS "${manifest}" entries REGEX "^/")
  endif()
  list(APPEND entries ${CMAKE_INSTALL_MANIFEST_FILES})
  foreach(folder IN LISTS vornik_new_folders)
    if(IS_DIRECTORY "${folder}")
      list(APPEND entries "${folder}/")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES entries)
  vornik_write_manifest("${manifest}" "${entries}")
endfunction()

# Writes the manifest's entries, or removes it when there are none.
function(vornik_write_manifest manifest entries)
  if(NOT entries)
    file(REMOVE "${manifest}")
    return()
  endif()
  list(JOIN entries "\n" lines)
  file(WRITE "${manifest}"
    "# What cmake --install put in place from this build tree, for cmake_uninstall.cmake.\n"
    "# A folder (a line ending in /) is one that an install made.\n${lines}\n")
endfunction()
