# Install layout under the prefix:
#   bin/roriroz, bin/roriroz-cli
#   share/roriroz/langs/*.xml        (found from bin/ as ../share/roriroz/langs)
#   share/roriroz/help/index.html
#   share/applications/roriroz.desktop
#   share/icons/hicolor/scalable/apps/roriroz.svg
# In the build tree the program finds its language files and help beside itself, so both are
# copied next to it after each build.
include(GNUInstallDirs)

install(TARGETS roriroz-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/langs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/roriroz/langs
        FILES_MATCHING PATTERN "*.xml")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/roriroz/help)

if(TARGET roriroz)
  install(TARGETS roriroz RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/data/roriroz.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/roriroz.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  add_custom_command(TARGET roriroz POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/langs
            $<TARGET_FILE_DIR:roriroz>/langs
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/docs/help
            $<TARGET_FILE_DIR:roriroz>/help
    VERBATIM)
endif()
