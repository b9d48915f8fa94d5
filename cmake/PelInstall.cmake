# `cmake --install <build> --prefix <P>` lays the program out as a desktop expects it:
#   <P>/lib/pel-loma/             the program folder: pel-loma and resources/ (found beside it);
#                                 the updater replaces this folder, and nothing else, as a whole
#   <P>/bin/pel-loma              a link to the program, for PATH
#   <P>/share/applications/       the desktop entry, <app id>.desktop, starting <P>/bin/pel-loma
#   <P>/share/icons/hicolor/      the icon at the theme's sizes
#   <P>/share/metainfo/           the AppStream description
# Nothing installed names the build tree.
if(NOT TARGET pel-loma)
  return()
endif()

set(PEL_INSTALL_PROGRAM_DIR lib/pel-loma)

install(TARGETS pel-loma RUNTIME DESTINATION ${PEL_INSTALL_PROGRAM_DIR})
install(DIRECTORY ${PEL_RESOURCE_DIR} DESTINATION ${PEL_INSTALL_PROGRAM_DIR})
install(DIRECTORY ${PEL_HICOLOR_DIR} DESTINATION share/icons)

# The entries that name the installed program are written at install time, when the prefix that
# `--prefix` gives is known.
set(PEL_DESKTOP_SOURCE ${PROJECT_SOURCE_DIR}/manifest/desktop)
# The homepage line only for a site the project has (cmake/PelMetainfo.cmake).
include(PelMetainfo)
pel_homepage(PEL_HOMEPAGE "${maker_website}")
set(metainfo_template ${PEL_DESKTOP_SOURCE}/${PEL_APP_ID}.metainfo.xml.in)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${metainfo_template})
file(READ ${metainfo_template} metainfo)
if(PEL_HOMEPAGE STREQUAL "")
  string(REGEX REPLACE "[^\n]*@PEL_HOMEPAGE@[^\n]*\n" "" metainfo "${metainfo}")
endif()
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/share/metainfo/${PEL_APP_ID}.metainfo.xml
     CONTENT "${metainfo}" @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/share/metainfo/${PEL_APP_ID}.metainfo.xml
        DESTINATION share/metainfo)
install(CODE "
  set(PEL_APP_ID [[${PEL_APP_ID}]])
  set(PEL_PROGRAM [[${PEL_INSTALL_PROGRAM_DIR}/pel-loma]])
  set(PEL_DESKTOP_TEMPLATE [[${PEL_DESKTOP_SOURCE}/${PEL_APP_ID}.desktop.in]])
  set(PEL_STAGE [[${PROJECT_BINARY_DIR}/install-stage]])
  include([[${CMAKE_CURRENT_LIST_DIR}/PelInstallEntries.cmake]])
")
