# What `cmake --install` installs, and the release archives that tools/release
# makes of it (CPack): for Linux a .tar.gz to unpack anywhere and a .deb, for
# Windows a .zip. Each archive starts a modeller: the programs, a short README
# of its own platform (docs/archive/), the licence, the manual pages, and the
# sample model with an answers file that runs in the sample's own folder.
#
# The programs are those of known_programs whose targets exist, each with its
# manual page docs/PROGRAM.1 where there is one.
set(known_programs varnel varnel-info varnel-extract)
set(programs)
set(pages)
foreach(program IN LISTS known_programs)
  if(TARGET ${program})
    list(APPEND programs ${program})
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/docs/${program}.1)
    list(APPEND pages ${program})
  endif()
endforeach()

# Installing, and cpack, take what is built and build nothing first: tools/release
# builds the programs before it packs them, and the archives' test packs the
# tree it runs in without building the rest of it.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(archive_docs ${PROJECT_SOURCE_DIR}/docs/archive)
set(VARNEL_MAINTAINER "varnel maintainers <maintainers@varnel.invalid>" CACHE STRING
    "The maintainer named in the release archives (the .deb's Maintainer field)")

# The archives' answers file: the sample's answers with every file name taken
# from the folder they are answered in, so that a run started in the sample's
# folder reads the sample there and writes sample-table.txt beside it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/examples/answers.txt ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/examples/answers.txt answers)
string(REPLACE "\n" ";" answer_lines "${answers}")
set(answers "")
set(line_number 0)
foreach(line IN LISTS answer_lines)
  math(EXPR line_number "${line_number} + 1")
  if(line_number EQUAL 1 OR line_number EQUAL 2 OR line_number EQUAL 4)
    get_filename_component(line "${line}" NAME)
  endif()
  string(APPEND answers "${line}\n")
endforeach()
string(REGEX REPLACE "\n\n$" "\n" answers "${answers}")
set(archive_answers ${CMAKE_BINARY_DIR}/archive/answers.txt)
file(WRITE ${archive_answers} "${answers}")
set(sample ${PROJECT_SOURCE_DIR}/examples/sample.dis ${PROJECT_SOURCE_DIR}/examples/sample.hds)
# The READMEs name this version.
configure_file(${archive_docs}/README.linux ${CMAKE_BINARY_DIR}/archive/README.linux @ONLY)
configure_file(${archive_docs}/README.windows ${CMAKE_BINARY_DIR}/archive/README.windows @ONLY)

if(WIN32)
  # One folder: the programs, README.txt, LICENSE.txt, the manual pages as
  # text (varnel.txt, ...) and examples\. Every text file has CR LF line ends,
  # as Windows' own text files have.
  install(TARGETS ${programs} RUNTIME DESTINATION .)
  find_program(GROFF groff REQUIRED)
  set(crlf ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake)
  set(windows_texts)
  # varnel_windows_text(<source> <destination>): <source> with CR LF line
  # ends, installed as <destination> of the archive's folder.
  function(varnel_windows_text source destination)
    set(text ${CMAKE_BINARY_DIR}/archive/${destination})
    add_custom_command(OUTPUT ${text}
                       COMMAND ${CMAKE_COMMAND} -DIN=${source} -DOUT=${text} -P ${crlf}
                       DEPENDS ${source} ${crlf} VERBATIM)
    get_filename_component(folder ${destination} DIRECTORY)
    if(NOT folder)
      set(folder .)
    endif()
    install(FILES ${text} DESTINATION ${folder})
    set(windows_texts ${windows_texts} ${text} PARENT_SCOPE)
  endfunction()
  # The manual pages as plain text, no word hyphenated (-rHY=0), so that no
  # option name is cut over two lines.
  foreach(page IN LISTS pages)
    set(text ${CMAKE_BINARY_DIR}/archive/manual/${page}.txt)
    add_custom_command(OUTPUT ${text}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/archive/manual
                       COMMAND ${GROFF} -man -rHY=0 -Tascii -P-cbou ${PROJECT_SOURCE_DIR}/docs/${page}.1 > ${text}
                       DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}.1 VERBATIM)
    varnel_windows_text(${text} ${page}.txt)
  endforeach()
  varnel_windows_text(${CMAKE_BINARY_DIR}/archive/README.windows README.txt)
  varnel_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
  varnel_windows_text(${archive_answers} examples/answers.txt)
  varnel_windows_text(${PROJECT_SOURCE_DIR}/examples/sample.dis examples/sample.dis)
  add_custom_target(archive_files ALL DEPENDS ${windows_texts})
  install(FILES ${PROJECT_SOURCE_DIR}/examples/sample.hds DESTINATION examples)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME windows-x86_64)
else()
  # `cmake --install` (every component but the archives' own): the programs,
  # their manual pages, and this README and the licence as the developers'
  # documentation.
  install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  list(TRANSFORM pages APPEND .1 OUTPUT_VARIABLE page_files)
  list(TRANSFORM page_files PREPEND ${PROJECT_SOURCE_DIR}/docs/)
  install(FILES ${page_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT manuals)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT documentation)

  # The .tar.gz (component tarball beside programs and manuals): README,
  # LICENSE and examples/ at the top, beside bin/ and share/man/.
  install(FILES ${CMAKE_BINARY_DIR}/archive/README.linux DESTINATION . RENAME README
          COMPONENT tarball EXCLUDE_FROM_ALL)
  install(FILES LICENSE DESTINATION . COMPONENT tarball EXCLUDE_FROM_ALL)
  install(FILES ${sample} ${archive_answers} DESTINATION examples
          COMPONENT tarball EXCLUDE_FROM_ALL)

  # The .deb (component deb beside programs): manual pages and changelog
  # compressed as Debian's policy asks (gzip -9n: no name, no time, so the
  # same bytes every build), the licence as a machine-readable copyright file,
  # the README and the sample in /usr/share/doc/varnel.
  find_program(GZIP gzip REQUIRED)
  set(deb_dir ${CMAKE_BINARY_DIR}/archive/deb)
  set(deb_files)
  foreach(page IN LISTS pages)
    add_custom_command(OUTPUT ${deb_dir}/${page}.1.gz
                       COMMAND ${GZIP} -9n -c ${PROJECT_SOURCE_DIR}/docs/${page}.1 > ${deb_dir}/${page}.1.gz
                       DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}.1 VERBATIM)
    list(APPEND deb_files ${deb_dir}/${page}.1.gz)
    install(FILES ${deb_dir}/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
            COMPONENT deb EXCLUDE_FROM_ALL)
  endforeach()
  configure_file(${archive_docs}/changelog ${deb_dir}/changelog @ONLY)
  add_custom_command(OUTPUT ${deb_dir}/changelog.gz
                     COMMAND ${GZIP} -9n -c ${deb_dir}/changelog > ${deb_dir}/changelog.gz
                     DEPENDS ${deb_dir}/changelog VERBATIM)
  list(APPEND deb_files ${deb_dir}/changelog.gz)
  add_custom_target(archive_files ALL DEPENDS ${deb_files})

  # The copyright file: Debian's machine-readable format, the licence's text
  # below its notice, each line indented and a blank line written as " .".
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" notice "${licence}")
  set(holders ${CMAKE_MATCH_1})
  string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" terms "${licence}")
  string(REGEX REPLACE "\n+$" "" terms "${terms}")
  string(REGEX REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REGEX REPLACE "\n" "\n " terms "${terms}")
  file(WRITE ${deb_dir}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: varnel\n"
       "Upstream-Contact: ${VARNEL_MAINTAINER}\n"
       "\n"
       "Files: *\n"
       "Copyright: ${holders}\n"
       "License: Expat\n"
       " ${terms}\n")

  # The programs load no shared library (cmake/standalone.cmake), which
  # Debian's package checker takes for a shared library without its
  # dependencies: say that it is meant.
  set(overrides "# Static position-independent programs: they load no shared library, by design.\n")
  foreach(program IN LISTS programs)
    string(APPEND overrides "varnel: shared-library-lacks-prerequisites [usr/bin/${program}]\n")
  endforeach()
  file(WRITE ${deb_dir}/lintian-overrides "${overrides}")
  install(FILES ${deb_dir}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME varnel COMPONENT deb EXCLUDE_FROM_ALL)

  set(deb_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/varnel)
  install(FILES ${CMAKE_BINARY_DIR}/archive/README.linux DESTINATION ${deb_doc} RENAME README
          COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${deb_dir}/copyright ${deb_dir}/changelog.gz DESTINATION ${deb_doc}
          COMPONENT deb EXCLUDE_FROM_ALL)
  install(FILES ${sample} ${archive_answers} DESTINATION ${deb_doc}/examples
          COMPONENT deb EXCLUDE_FROM_ALL)

  # Each generator takes its own components (cmake/release-generators.cmake).
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_SYSTEM_NAME linux-x86_64)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/release-generators.cmake)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  # The libraries the programs load, if any, are found where dpkg can tell.
  find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_NAME varnel)
  set(CPACK_DEBIAN_FILE_NAME varnel-${PROJECT_VERSION}-linux-x86_64.deb)
endif()
# The archives' contents, checked on archives made from this build tree (the
# zip's with unzip, its programs run under the build's emulator).
find_program(UNZIP unzip)
if(VARNEL_TESTS AND NOT VARNEL_SANITIZED AND (UNZIP OR NOT WIN32))
  list(JOIN programs " " program_words)
  list(JOIN pages " " page_words)
  add_test(NAME release_archives
           COMMAND ${PROJECT_SOURCE_DIR}/tools/check-archives ${CMAKE_BINARY_DIR} "${program_words}" "${page_words}"
                   ${CMAKE_CROSSCOMPILING_EMULATOR})
  set_tests_properties(release_archives PROPERTIES LABELS e2e)
endif()

set(CPACK_PACKAGE_NAME varnel)
set(CPACK_PACKAGE_VENDOR "the varnel authors")
set(CPACK_PACKAGE_CONTACT ${VARNEL_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Monthly heads of a layered groundwater flow model, year by year, as one table")
# The long description, in lines that fit 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "varnel takes the computed heads of one calendar month, year after year,\n"
    "from the binary heads file of a layered finite-difference groundwater flow\n"
    "model, and writes them as one text table: a line per grid cell, a column\n"
    "per year. varnel-info checks a heads file before a run and says which years\n"
    "to answer.")
if(varnel-extract IN_LIST programs)
  string(APPEND CPACK_PACKAGE_DESCRIPTION
         "\nvarnel-extract makes the table from one command line, finding each month\n"
         "by its date, for heads files of any layout and any number of years.")
endif()
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
