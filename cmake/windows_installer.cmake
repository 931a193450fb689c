# SPDX-License-Identifier: Apache-2.0
# The Windows installer (NSIS, `makensis` runs on the build machine): quorvane_windows_installer(
#   TARGET name [ALL] OUTPUT setup.exe PROGRAMS target-or-file...)
# builds OUTPUT from dist/windows/quorvane.nsi. The programs go to bin\, the shipped data (vir.sig,
# lang\, keys\ when there are any) to share\quorvane, where the programs look for it beside their
# own folder. A program named quorvaneam (the desktop program) also gets the Start-menu entry and
# the optional start with Windows and folder verbs.
find_program(QUORVANE_MAKENSIS makensis REQUIRED)

function(quorvane_windows_installer)
  cmake_parse_arguments(PARSE_ARGV 0 arg "ALL" "TARGET;OUTPUT" "PROGRAMS")
  set(install "")
  set(remove "")
  set(depends "")
  set(desktop "")
  # One folder's files: File lines into it, and Delete lines for the uninstaller, which removes
  # the folder only when nothing else is left in it.
  set(folders "")
  # (A macro's arguments are pasted into its text: the folder comes with "/", made "\\" here.)
  macro(add_installed_file folder source name)
    string(REPLACE "/" "\\" windows_folder "\\${folder}")
    if(NOT windows_folder IN_LIST folders)
      list(APPEND folders "${windows_folder}")
      string(APPEND install "  SetOutPath \"$INSTDIR${windows_folder}\"\n")
    endif()
    string(APPEND install "  File \"/oname=${name}\" \"${source}\"\n")
    string(APPEND remove "  Delete \"$INSTDIR${windows_folder}\\${name}\"\n")
  endmacro()
  foreach(program IN LISTS arg_PROGRAMS)
    if(TARGET ${program})
      add_installed_file(bin "$<TARGET_FILE:${program}>" "$<TARGET_FILE_NAME:${program}>")
      set(stem ${program})
    else()
      get_filename_component(name ${program} NAME)
      get_filename_component(stem ${program} NAME_WE)
      add_installed_file(bin "${program}" "${name}")
    endif()
    list(APPEND depends ${program})
    if(stem STREQUAL "quorvaneam")
      set(desktop "-DDESKTOP_PROGRAM=quorvaneam.exe")
    endif()
  endforeach()
  set(data ${PROJECT_SOURCE_DIR}/data)
  add_installed_file(share/quorvane "${data}/vir.sig" "vir.sig")
  list(APPEND depends ${data}/vir.sig)
  foreach(subfolder lang keys)
    file(GLOB shipped LIST_DIRECTORIES false CONFIGURE_DEPENDS ${data}/${subfolder}/*)
    foreach(file IN LISTS shipped)
      get_filename_component(name ${file} NAME)
      add_installed_file(share/quorvane/${subfolder} "${file}" "${name}")
      list(APPEND depends ${file})
    endforeach()
  endforeach()
  # The notices of what the statically linked programs carry, with the licence texts and the
  # libraries' copyright files as Debian ships them (dist/THIRD-PARTY-NOTICES says how each
  # licence is met).
  add_installed_file(doc "${PROJECT_SOURCE_DIR}/dist/THIRD-PARTY-NOTICES" "THIRD-PARTY-NOTICES.txt")
  add_installed_file(doc "${PROJECT_SOURCE_DIR}/LICENSE" "LICENSE.txt")
  list(APPEND depends ${PROJECT_SOURCE_DIR}/dist/THIRD-PARTY-NOTICES ${PROJECT_SOURCE_DIR}/LICENSE)
  foreach(entry "common-licenses/LGPL-2.1=LGPL-2.1" "common-licenses/GPL-3=GPL-3"
                "doc/libgcrypt-mingw-w64-dev/copyright=libgcrypt.copyright"
                "doc/libgpg-error-mingw-w64-dev/copyright=libgpg-error.copyright"
                "doc/gcc-mingw-w64-base/copyright=gcc.copyright"
                "doc/mingw-w64-common/copyright=mingw-w64.copyright"
                "doc/libcli11-dev/copyright=cli11.copyright"
                "doc/nlohmann-json3-dev/copyright=nlohmann-json.copyright"
                "doc/nsis/copyright=nsis.copyright")
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 source)
    list(GET pair 1 name)
    set(source /usr/share/${source})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "${source} is missing: the installer must carry it (scripts/packages.sh)")
    endif()
    add_installed_file(doc/licences "${source}" "${name}.txt")
    list(APPEND depends ${source})
  endforeach()
  # Deepest folders first, the install folder itself last of all (quorvane.nsi).
  list(REVERSE folders)
  foreach(folder IN LISTS folders)
    string(APPEND remove "  RMDir \"$INSTDIR${folder}\"\n")
  endforeach()
  string(APPEND remove "  RMDir \"$INSTDIR\\share\"\n")

  set(files ${CMAKE_CURRENT_BINARY_DIR}/${arg_TARGET}_files.nsh)
  file(GENERATE OUTPUT ${files} CONTENT
    "; Made by cmake/windows_installer.cmake: what ${arg_TARGET} installs and removes.\n!macro InstallFiles\n${install}!macroend\n!macro RemoveInstalledFiles\n${remove}!macroend\n")
  # makensis wants four numbers in the file's version resource.
  string(REGEX MATCHALL "[0-9]+" numbers "${PROJECT_VERSION}.0.0.0")
  list(SUBLIST numbers 0 4 numbers)
  list(JOIN numbers "." version_resource)
  set(script ${PROJECT_SOURCE_DIR}/dist/windows/quorvane.nsi)
  add_custom_command(OUTPUT ${arg_OUTPUT}
    COMMAND ${QUORVANE_MAKENSIS} -WX -V2 -DVERSION=${PROJECT_VERSION}
            -DVERSION_RESOURCE=${version_resource} -DOUTPUT=${arg_OUTPUT} -DFILES=${files}
            ${desktop} ${script}
    DEPENDS ${script} ${files} ${depends}
    COMMENT "Building the installer ${arg_OUTPUT}"
    VERBATIM)
  if(arg_ALL)
    add_custom_target(${arg_TARGET} ALL DEPENDS ${arg_OUTPUT})
  else()
    add_custom_target(${arg_TARGET} DEPENDS ${arg_OUTPUT})
  endif()
endfunction()
