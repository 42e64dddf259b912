# What `cmake --install` puts where, and how CPack turns that into a .deb.
# Included at the end of the top-level CMakeLists.txt, after every target is defined,
# so the optional targets can be tested with if(TARGET ...).
#
# Every destination is relative, so the same rules serve `cmake --install --prefix P` and the
# package, which always installs under /usr (the systemd unit runs /usr/bin/lumbrik-server). The
# programs find their content relative to their own binary (BIN/../share/lumbrik-quiz), so an
# installed or unpacked tree works wherever it lies.

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH _lumbrik_root)

install(TARGETS lumbrik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# content/host/ is what lumbrik-server serves, not what the game reads. Match it by its full
# path so a folder called "host" elsewhere in the content still gets installed.
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" _lumbrik_root_regex "${_lumbrik_root}")
install(DIRECTORY "${_lumbrik_root}/content/"
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lumbrik-quiz/content
    REGEX "^${_lumbrik_root_regex}/content/host(/.*)?$" EXCLUDE
    PATTERN ".gitkeep" EXCLUDE
    PATTERN ".gitignore" EXCLUDE
    # Listed in the package's copyright file instead.
    PATTERN "LICENSES.md" EXCLUDE)

# The pictures the build copied from Debian's picture packages.
install(DIRECTORY "${LUMBRIK_BUILD_CONTENT}/pictures" DESTINATION ${CMAKE_INSTALL_DATADIR}/lumbrik-quiz/content)

if(TARGET lumbrik-server)
    install(TARGETS lumbrik-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(DIRECTORY "${_lumbrik_root}/content/host/"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lumbrik-quiz/host
        PATTERN ".gitkeep" EXCLUDE
        PATTERN ".gitignore" EXCLUDE
        # Built locally with the local password by scripts/play; a host packs its own.
        PATTERN "VedaravIrivQuestions.zip" EXCLUDE)
    install(FILES "${_lumbrik_root}/packaging/lumbrik-server.service" "${_lumbrik_root}/packaging/lumbrik-server@.service"
            DESTINATION lib/systemd/system)
endif()

# One man page per program, compressed as Debian wants them.
find_program(LUMBRIK_GZIP gzip REQUIRED)
set(_lumbrik_man_pages lumbrik.6)
if(TARGET lumbrik-server)
    list(APPEND _lumbrik_man_pages lumbrik-server.8)
endif()
set(_lumbrik_man_outputs)
foreach(_page ${_lumbrik_man_pages})
    string(REGEX REPLACE ".*\\." "" _section "${_page}")
    set(_out "${CMAKE_BINARY_DIR}/man/${_page}.gz")
    configure_file("${_lumbrik_root}/packaging/man/${_page}" "${CMAKE_BINARY_DIR}/man/${_page}" @ONLY)
    add_custom_command(OUTPUT "${_out}"
        COMMAND "${LUMBRIK_GZIP}" -9nc "${CMAKE_BINARY_DIR}/man/${_page}" > "${_out}"
        DEPENDS "${CMAKE_BINARY_DIR}/man/${_page}" VERBATIM)
    list(APPEND _lumbrik_man_outputs "${_out}")
    install(FILES "${_out}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section})
endforeach()
add_custom_target(lumbrik_man_pages ALL DEPENDS ${_lumbrik_man_outputs})

# The package's copyright file: the content's licence list goes into its header's comment.
file(STRINGS "${_lumbrik_root}/content/LICENSES.md" _lumbrik_licences)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_lumbrik_root}/content/LICENSES.md")
set(LICENSES "")
foreach(_line IN LISTS _lumbrik_licences)
    if(_line STREQUAL "")
        string(APPEND LICENSES " .\n")
    else()
        string(APPEND LICENSES " ${_line}\n")
    endif()
endforeach()
string(REGEX REPLACE "\n$" "" LICENSES "${LICENSES}")
configure_file("${_lumbrik_root}/packaging/debian/copyright.in" "${CMAKE_BINARY_DIR}/copyright" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/copyright" DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/lumbrik-quiz)

install(FILES "${_lumbrik_root}/packaging/lumbrik-quiz.desktop"
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

if(EXISTS "${_lumbrik_root}/content/sprites/icon.png")
    install(FILES "${_lumbrik_root}/content/sprites/icon.png"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
        RENAME lumbrik-quiz.png)
endif()

if(EXISTS "${_lumbrik_root}/README.md")
    install(FILES "${_lumbrik_root}/README.md" DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
# The font licence covers the bundled fonts only, so it must not read as the game's own licence.
if(EXISTS "${_lumbrik_root}/content/fonts/LICENSE")
    install(FILES "${_lumbrik_root}/content/fonts/LICENSE"
        DESTINATION ${CMAKE_INSTALL_DOCDIR}
        RENAME LICENSE.fonts)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumbrik-quiz)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Lumbrik Quiz team")
set(CPACK_PACKAGE_CONTACT "Lumbrik Quiz team <team@lumbrik-quiz.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Timed trivia quiz game")
set(CPACK_PACKAGE_DESCRIPTION
    "Lumbrik Quiz asks trivia questions against the clock in a portrait window.\n\
Play solo rounds, climb the online leaderboard, or join a room and race\n\
other players on the same questions.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Lumbrik Quiz team <team@lumbrik-quiz.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The libraries' packages come from dpkg-shlibdeps; xdg-utils opens pages and the store in the
# browser, passwd's useradd makes the service user.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils, passwd")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://lumbrik-quiz.invalid/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${_lumbrik_root}/packaging/debian/postinst;${_lumbrik_root}/packaging/debian/prerm;${_lumbrik_root}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
