# Documents installed with the programs, and the Debian package that
# "cpack -G DEB" makes from the install rules.
include(GNUInstallDirs)

if(UNIX AND NOT APPLE)
  # Manual pages and the changelog go compressed, as Debian keeps them:
  # gzip -9n, so the archive holds no name and no time stamp.
  find_program(BOXLIFT_GZIP gzip)
  set(boxlift_man_pages ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/boxlift.1)
  if(TARGET boxliftpad)
    list(APPEND boxlift_man_pages ${CMAKE_CURRENT_SOURCE_DIR}/docs/man/boxliftpad.1)
  endif()
  set(boxlift_compressed_docs)
  if(BOXLIFT_GZIP)
    foreach(source IN LISTS boxlift_man_pages ITEMS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog)
      get_filename_component(name ${source} NAME)
      set(compressed ${CMAKE_CURRENT_BINARY_DIR}/docs/${name}.gz)
      add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/docs
        COMMAND ${BOXLIFT_GZIP} -9nc ${source} > ${compressed}
        DEPENDS ${source} VERBATIM)
      list(APPEND boxlift_compressed_docs ${compressed})
    endforeach()
    add_custom_target(boxlift_docs ALL DEPENDS ${boxlift_compressed_docs})
    list(FILTER boxlift_compressed_docs INCLUDE REGEX "\\.1\\.gz$")
    install(FILES ${boxlift_compressed_docs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/docs/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  else()
    install(FILES ${boxlift_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES packaging/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
  install(FILES README.md packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The changelog's newest entry names the version being packaged.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog boxlift_changelog_head LIMIT_COUNT 1)
if(NOT boxlift_changelog_head MATCHES "^boxlift \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog starts with \"${boxlift_changelog_head}\", "
                      "not with version ${PROJECT_VERSION}")
endif()

set(CPACK_PACKAGE_NAME boxlift)
# The programs and their files; the library's development files (component
# development) are not for this package.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The boxlift developers <boxlift@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert box-drawn text tables to HTML, Markdown, CSV or JSON")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The summary above is the synopsis line; this is the long description. It
# names the shell only when this build has it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "boxlift reads plain-text documents whose tables are drawn with
box-drawing characters, as DOS-era documents and today's database and
terminal tools draw them, and writes them as HTML, Markdown, CSV or JSON:
every closed rectangle becomes a cell, joined cells get colspan and rowspan,
and the cell text is trimmed, escaped and recoded as the settings file says.")
if(TARGET boxliftpad)
  string(APPEND CPACK_DEBIAN_PACKAGE_DESCRIPTION "
.
boxliftpad is its desktop shell, in Russian: it edits the converter's
settings on tabbed pages and starts the conversion.")
else()
  # A package made here lacks the shell; cpack says so when it makes it, so
  # nobody takes it for the whole program.
  set(boxlift_package_note ${CMAKE_CURRENT_BINARY_DIR}/package-without-shell.cmake)
  file(WRITE ${boxlift_package_note}
       "message(WARNING \"This build has no boxliftpad (BOXLIFT_BUILD_SHELL is off, or Qt 6 was not found): \"\n"
       "  \"the package holds the converter alone. For the whole package, configure a build with \"\n"
       "  \"-DBOXLIFT_BUILD_SHELL=ON (Qt 6 installed: tools/install-deps.sh) and run cpack there.\")\n")
  set(CPACK_PRE_BUILD_SCRIPTS ${boxlift_package_note})
endif()
include(CPack)
