# The program on a Linux desktop, as the freedesktop conventions have it: the
# icon rendered from its one drawing in the six hicolor sizes (and embedded in
# the program), the desktop entry and the AppStream metainfo, the install
# rules of `make install`, and their checks. Nothing rendered is committed.

include(GNUInstallDirs)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)

set(TAVRINS_ICON_SVG ${CMAKE_CURRENT_LIST_DIR}/${TAVRINS_APP_ID}.svg)
set(TAVRINS_ICON_SIZES 16 32 48 64 128 256)
set(TAVRINS_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(TAVRINS_ICON_PNGS "")
foreach(size IN LISTS TAVRINS_ICON_SIZES)
  set(png ${TAVRINS_ICON_DIR}/${size}x${size}.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVRINS_ICON_DIR}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${TAVRINS_ICON_SVG}
    DEPENDS ${TAVRINS_ICON_SVG}
    COMMENT "Rendering the ${size}x${size} icon"
    VERBATIM)
  list(APPEND TAVRINS_ICON_PNGS ${png})
endforeach()

set(TAVRINS_ICONS_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/app_icon_images.cpp)
# As with the page: an unchanged source stays untouched, the stamp says the
# step has run.
add_custom_command(
  OUTPUT ${TAVRINS_ICONS_SOURCE}.stamp
  BYPRODUCTS ${TAVRINS_ICONS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
  COMMAND embed_icons ${TAVRINS_ICONS_SOURCE} ${TAVRINS_ICON_PNGS}
  COMMAND ${CMAKE_COMMAND} -E touch ${TAVRINS_ICONS_SOURCE}.stamp
  DEPENDS embed_icons ${TAVRINS_ICON_PNGS}
  COMMENT "Embedding the application icon"
  VERBATIM)
target_sources(tavrins_desktop_core PRIVATE ${TAVRINS_ICONS_SOURCE}.stamp ${TAVRINS_ICONS_SOURCE})

set(TAVRINS_DESKTOP_ENTRY ${CMAKE_CURRENT_BINARY_DIR}/share/${TAVRINS_APP_ID}.desktop)
set(TAVRINS_METAINFO ${CMAKE_CURRENT_BINARY_DIR}/share/${TAVRINS_APP_ID}.metainfo.xml)
configure_file(${CMAKE_CURRENT_LIST_DIR}/${TAVRINS_APP_ID}.desktop.in ${TAVRINS_DESKTOP_ENTRY} @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/${TAVRINS_APP_ID}.metainfo.xml.in ${TAVRINS_METAINFO} @ONLY)

# Every install rule also names its file in installed-files.txt (relative to
# the prefix), which `make uninstall` removes and nothing else.
set(TAVRINS_INSTALLED_FILES "")
macro(tavrins_install_file source folder name)
  install(FILES ${source} DESTINATION ${folder} RENAME ${name})
  list(APPEND TAVRINS_INSTALLED_FILES ${folder}/${name})
endmacro()

install(TARGETS tavrins RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
list(APPEND TAVRINS_INSTALLED_FILES ${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:tavrins>)
tavrins_install_file(${TAVRINS_DESKTOP_ENTRY} ${CMAKE_INSTALL_DATADIR}/applications ${TAVRINS_APP_ID}.desktop)
tavrins_install_file(${TAVRINS_METAINFO} ${CMAKE_INSTALL_DATADIR}/metainfo ${TAVRINS_APP_ID}.metainfo.xml)
set(TAVRINS_HICOLOR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
foreach(size IN LISTS TAVRINS_ICON_SIZES)
  tavrins_install_file(${TAVRINS_ICON_DIR}/${size}x${size}.png ${TAVRINS_HICOLOR}/${size}x${size}/apps ${TAVRINS_APP_ID}.png)
endforeach()
tavrins_install_file(${TAVRINS_ICON_SVG} ${TAVRINS_HICOLOR}/scalable/apps ${TAVRINS_APP_ID}.svg)
list(JOIN TAVRINS_INSTALLED_FILES "\n" installed)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/installed-files.txt CONTENT "${installed}\n")

if(BUILD_TESTING)
  # Any warning or hint counts as a failure.
  add_test(NAME desktop_entry_valid COMMAND desktop-file-validate ${TAVRINS_DESKTOP_ENTRY})
  set_tests_properties(desktop_entry_valid PROPERTIES FAIL_REGULAR_EXPRESSION ".")
  add_test(NAME metainfo_valid COMMAND appstreamcli validate --no-net --pedantic ${TAVRINS_METAINFO})
  set_tests_properties(metainfo_valid PROPERTIES FAIL_REGULAR_EXPRESSION "(^|\n)[EWIP]: ")
  add_test(NAME install_tree
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/shell/install_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
endif()
