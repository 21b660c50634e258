# What `cmake --install` and the packages put where (prefix /usr for the Debian package):
#
#   lib/orvane/Orvane, lib/orvane/Update   the programs, in one private folder
#   lib/orvane/orvane.installed            the mark of an installed copy
#   bin/orvane -> ../lib/orvane/Orvane     what the desktop entry and a shell start
#   bin/orvane-sign                        the maker's signing tool
#   share/applications/orvane.desktop, share/icons/hicolor/*/apps/orvane.*,
#   share/metainfo/com.orvane.orvane.metainfo.xml
#   share/doc/orvane/copyright             as Debian wants it of every package
#
# Orvane and Update must share a folder: Orvane starts Update from its own folder and Update
# replaces Orvane in its own. That folder is private so that a name as plain as "Update" stays
# off the PATH. Orvane finds its folder through the link, since applicationDirPath() resolves it.
# The private folder is lib/orvane and not the multiarch library folder, so that the link and
# the layout stay the same whatever prefix the build was configured with.
#
# Windows keeps both programs and Qt in one folder of its installer: cmake/windows.cmake.
if(WIN32)
    return()
endif()

include(GNUInstallDirs)

set(ORVANE_INSTALL_PROGRAMDIR lib/orvane)

install(TARGETS Orvane Update RUNTIME DESTINATION ${ORVANE_INSTALL_PROGRAMDIR})
install(TARGETS orvane-sign RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The mark beside the programs makes them an installed copy even for root, who may write their
# folder: the data stay in each user's own folder and Update leaves the packaged program alone.
install(FILES ${PROJECT_SOURCE_DIR}/data/orvane.installed DESTINATION ${ORVANE_INSTALL_PROGRAMDIR})

# The link is made in the build tree and installed as it is (a link, dangling there).
file(RELATIVE_PATH orvane_link_target
    /${CMAKE_INSTALL_BINDIR} /${ORVANE_INSTALL_PROGRAMDIR}/Orvane)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/install)
file(CREATE_LINK ${orvane_link_target} ${CMAKE_BINARY_DIR}/install/orvane SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/install/orvane DESTINATION ${CMAKE_INSTALL_BINDIR})

set(orvane_data ${PROJECT_SOURCE_DIR}/data)
install(FILES ${orvane_data}/orvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${orvane_data}/com.orvane.orvane.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 128 256)
    install(FILES ${orvane_data}/icons/${size}x${size}/orvane.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${orvane_data}/icons/orvane.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# By the package's name, which GNUInstallDirs' DOCDIR (the project's, Orvane) is not.
install(FILES ${orvane_data}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/orvane)
