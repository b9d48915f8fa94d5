# Runs at install time (from PelInstall.cmake): the launcher link on PATH and the desktop entry,
# both naming the program under the prefix being installed to.

# A relative link, so the installed tree keeps working when it is moved or staged with DESTDIR.
set(bin_dir "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
file(MAKE_DIRECTORY "${bin_dir}")
file(REMOVE "${bin_dir}/pel-loma")
file(CREATE_LINK "../${PEL_PROGRAM}" "${bin_dir}/pel-loma" SYMBOLIC)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/bin/pel-loma")
message(STATUS "Installing: ${bin_dir}/pel-loma -> ../${PEL_PROGRAM}")

# The desktop entry names the launcher by its absolute path, so it starts whether or not the
# prefix's bin folder is on PATH. Exec= takes the path as one argument: quoted, with the
# characters the format reserves escaped, when it holds any; "%" is doubled in either case.
set(launcher "${CMAKE_INSTALL_PREFIX}/bin/pel-loma")
set(exec "${launcher}")
string(REPLACE "%" "%%" exec "${exec}")
if(exec MATCHES "[ \t\n\"'\\\\><~|&;$*?#()`]")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "\"" "\\\"" exec "${exec}")
  string(REPLACE "`" "\\`" exec "${exec}")
  string(REPLACE "$" "\\$" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
# Then the escapes of every string value of the format (a backslash is written twice).
string(REPLACE "\\" "\\\\" PEL_EXEC "${exec}")
string(REPLACE "\\" "\\\\" PEL_TRY_EXEC "${launcher}")
configure_file("${PEL_DESKTOP_TEMPLATE}" "${PEL_STAGE}/${PEL_APP_ID}.desktop" @ONLY)
file(INSTALL "${PEL_STAGE}/${PEL_APP_ID}.desktop"
     DESTINATION "${CMAKE_INSTALL_PREFIX}/share/applications")
