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
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "The boxlift developers <boxlift@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert box-drawn text tables to HTML tables")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The summary above is the synopsis line; this is the long description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "boxlift reads plain-text documents whose tables are drawn with the
box-drawing characters of code page 866, as DOS-era documents are, and
writes HTML tables: every closed rectangle becomes a cell, joined cells get
colspan and rowspan, and the cell text is trimmed, escaped and recoded to
Windows-1251 or KOI8-R as the settings file says.
.
boxliftpad is its desktop shell, in Russian: it edits the converter's
settings on tabbed pages and starts the conversion.")
include(CPack)
