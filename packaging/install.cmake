# What `cmake --install` puts where, and how CPack turns that into a .deb.
# Included at the end of the top-level CMakeLists.txt, after every target is defined,
# so the optional targets can be tested with if(TARGET ...).
#
# The game looks for its content in ${CMAKE_INSTALL_FULL_DATADIR}/lumbrik-quiz/content, a path
# fixed at configure time. The package therefore installs under CMAKE_INSTALL_PREFIX as well;
# for a package that installs into /usr, configure with -DCMAKE_INSTALL_PREFIX=/usr.

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH _lumbrik_root)

install(TARGETS lumbrik RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# content/host/ is what lumbrik-server serves, not what the game reads. Match it by its full
# path so a folder called "host" elsewhere in the content still gets installed.
string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" _lumbrik_root_regex "${_lumbrik_root}")
install(DIRECTORY "${_lumbrik_root}/content/"
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lumbrik-quiz/content
    REGEX "^${_lumbrik_root_regex}/content/host(/.*)?$" EXCLUDE
    PATTERN ".gitkeep" EXCLUDE)

# The pictures the build copied from Debian's picture packages.
install(DIRECTORY "${LUMBRIK_BUILD_CONTENT}/pictures" DESTINATION ${CMAKE_INSTALL_DATADIR}/lumbrik-quiz/content)

if(TARGET lumbrik-server)
    install(TARGETS lumbrik-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(DIRECTORY "${_lumbrik_root}/content/host/"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lumbrik-quiz/host
        PATTERN ".gitkeep" EXCLUDE
        # Built locally with the local password by scripts/play; a host packs its own.
        PATTERN "VedaravIrivQuestions.zip" EXCLUDE)
    install(FILES "${_lumbrik_root}/packaging/lumbrik-server.service" DESTINATION lib/systemd/system)
endif()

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
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Lumbrik Quiz team <team@lumbrik-quiz.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
