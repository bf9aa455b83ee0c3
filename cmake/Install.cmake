# `cmake --install`: the program with what it finds beside itself in <libdir>/pellimo, a
# command in <bindir>, its string tables in <datadir>/pellimo, and the desktop entry, icon
# and metainfo the desktop's application list reads. The camera library installs itself
# (camlib/CMakeLists.txt).
include(GNUInstallDirs)
set(PELLIMO_APP_ID com.brennomar.Pellimo)
set(PELLIMO_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/pellimo)
set(PELLIMO_KELVARO_INSTALL ${CMAKE_INSTALL_FULL_DATADIR}/pellimo/kelvaro.install)

install(TARGETS pellimo RUNTIME DESTINATION ${PELLIMO_PROGRAM_DIR} COMPONENT pellimo)
install(TARGETS pellimo_cvfiles pellimo_video quennet quennet_media_module LIBRARY DESTINATION ${PELLIMO_PROGRAM_DIR} COMPONENT pellimo)
install(FILES ${CMAKE_SOURCE_DIR}/scope/res/splash.bmp DESTINATION ${PELLIMO_PROGRAM_DIR} RENAME pellimo.dis
        COMPONENT pellimo)
install(FILES ${CMAKE_SOURCE_DIR}/scope/res/pellimo.dye DESTINATION ${PELLIMO_PROGRAM_DIR} COMPONENT pellimo)
install(FILES ${REPORT_TEMPLATE_FILE} DESTINATION ${PELLIMO_PROGRAM_DIR} RENAME pellimo.docx COMPONENT pellimo)
# The program looks for the camera library beside itself first.
install(CODE "
  set(_dir \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${_dir}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK ../${PELLIMO_PROGRAM_DIR}/pellimo \"\${_dir}/${CMAKE_INSTALL_BINDIR}/pellimo\" SYMBOLIC)
  file(CREATE_LINK ../libzarvix.so \"\${_dir}/${PELLIMO_PROGRAM_DIR}/libzarvix.so\" SYMBOLIC)"
  COMPONENT pellimo)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/scope/res/lang DESTINATION ${CMAKE_INSTALL_DATADIR}/pellimo COMPONENT pellimo)
install(FILES ${CMAKE_SOURCE_DIR}/scope/res/desktop/kelvaro.install DESTINATION ${CMAKE_INSTALL_DATADIR}/pellimo
        COMPONENT pellimo)

# Desktop integration.
set(_desktop ${CMAKE_BINARY_DIR}/desktop)
configure_file(${CMAKE_SOURCE_DIR}/scope/res/desktop/${PELLIMO_APP_ID}.desktop ${_desktop}/${PELLIMO_APP_ID}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/scope/res/desktop/${PELLIMO_APP_ID}.metainfo.xml
               ${_desktop}/${PELLIMO_APP_ID}.metainfo.xml @ONLY)
install(FILES ${_desktop}/${PELLIMO_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT pellimo)
install(FILES ${_desktop}/${PELLIMO_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT pellimo)
install(FILES ${CMAKE_SOURCE_DIR}/scope/res/icons/pellimo.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${PELLIMO_APP_ID}.svg COMPONENT pellimo)
# The application icon drawn at the hicolor theme's sizes by the build.
set(PELLIMO_ICON_SIZES 16 22 24 32 48 64 128 256)
foreach(_size ${PELLIMO_ICON_SIZES})
  set(_png ${_desktop}/${_size}/${PELLIMO_APP_ID}.png)
  add_custom_command(OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_desktop}/${_size}
    COMMAND rsvg-convert -w ${_size} -h ${_size} ${CMAKE_SOURCE_DIR}/scope/res/icons/pellimo.svg -o ${_png}
    DEPENDS ${CMAKE_SOURCE_DIR}/scope/res/icons/pellimo.svg
    COMMENT "Drawing the application icon at ${_size} pixels")
  list(APPEND _pngs ${_png})
  install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps COMPONENT pellimo)
endforeach()
add_custom_target(application_icons ALL DEPENDS ${_pngs})

if(PELLIMO_BUILD_TESTS)
  string(REPLACE ";" " " _sizes "${PELLIMO_ICON_SIZES}")
  add_test(NAME desktop.EntryAndMetainfoValidateAndInstallHoldsEveryIcon
           COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/tests/desktop-install.sh ${CMAKE_BINARY_DIR}
                   "${_sizes}" ${PELLIMO_APP_ID})
endif()
