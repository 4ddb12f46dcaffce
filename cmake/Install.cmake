# Install layout under the prefix:
#   bin/roriroz, bin/roriroz-cli
#   share/roriroz/langs/*.xml        (found from bin/ as ../share/roriroz/langs)
#   share/roriroz/help/index.html
#   share/applications/roriroz.desktop
#   share/icons/hicolor/scalable/apps/roriroz.svg
#   share/metainfo/io.github.roriroz.Roriroz.metainfo.xml
#   share/man/man1/roriroz.1.gz, roriroz-cli.1.gz
#   share/bash-completion/completions/roriroz-cli
#   share/doc/roriroz/copyright, changelog.gz
# In the build tree the program finds its language files and help beside itself, so both are
# copied next to it after each build.
include(GNUInstallDirs)

set(RORIROZ_GENERATED ${PROJECT_BINARY_DIR}/generated)
find_program(GZIP_PROGRAM gzip REQUIRED)

# The manual page and the completion of roriroz-cli come from its own command table.
add_custom_command(
  OUTPUT ${RORIROZ_GENERATED}/roriroz-cli.1 ${RORIROZ_GENERATED}/roriroz-cli.bash-completion
  COMMAND roriroz-cli-docs man ${PROJECT_SOURCE_DIR}/data/roriroz-cli.1.in
          ${RORIROZ_GENERATED}/roriroz-cli.1
  COMMAND roriroz-cli-docs bash ${PROJECT_SOURCE_DIR}/data/roriroz-cli.bash-completion.in
          ${RORIROZ_GENERATED}/roriroz-cli.bash-completion
  DEPENDS roriroz-cli-docs ${PROJECT_SOURCE_DIR}/data/roriroz-cli.1.in
          ${PROJECT_SOURCE_DIR}/data/roriroz-cli.bash-completion.in
  COMMENT "Writing the manual page and completion of roriroz-cli"
  VERBATIM)
configure_file(${PROJECT_SOURCE_DIR}/data/roriroz.1.in ${RORIROZ_GENERATED}/roriroz.1 @ONLY)

# Debian wants manual pages compressed, and reproducibly (no name or time stamp: -n).
set(man_gz "")
foreach(page IN ITEMS roriroz.1 roriroz-cli.1)
  add_custom_command(
    OUTPUT ${RORIROZ_GENERATED}/${page}.gz
    COMMAND ${GZIP_PROGRAM} -9n -c ${RORIROZ_GENERATED}/${page} > ${RORIROZ_GENERATED}/${page}.gz
    DEPENDS ${RORIROZ_GENERATED}/${page})
  list(APPEND man_gz ${RORIROZ_GENERATED}/${page}.gz)
endforeach()
add_custom_target(roriroz_docs ALL DEPENDS ${man_gz} ${RORIROZ_GENERATED}/roriroz-cli.bash-completion)

install(TARGETS roriroz-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/langs/ DESTINATION ${CMAKE_INSTALL_DATADIR}/roriroz/langs
        FILES_MATCHING PATTERN "*.xml")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/help/ DESTINATION ${CMAKE_INSTALL_DATADIR}/roriroz/help)
install(FILES ${RORIROZ_GENERATED}/roriroz-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${RORIROZ_GENERATED}/roriroz-cli.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME roriroz-cli)

if(TARGET roriroz)
  install(TARGETS roriroz RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${RORIROZ_GENERATED}/roriroz.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/data/roriroz.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/roriroz.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${RORIROZ_GENERATED}/io.github.roriroz.Roriroz.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  add_custom_command(TARGET roriroz POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/langs
            $<TARGET_FILE_DIR:roriroz>/langs
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/docs/help
            $<TARGET_FILE_DIR:roriroz>/help
    VERBATIM)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
