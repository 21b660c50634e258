# The packages CPack makes of what cmake/install.cmake installs. On Linux a Debian package,
# orvane_<version>_<arch>.deb, built on Debian's own Qt 6 (tools/package).
set(CPACK_PACKAGE_VENDOR "Orvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Copy the items of a Taobao or Tmall shop into a listing-tool data package")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.orvane.invalid/")
set(CPACK_PACKAGE_CONTACT "Orvane <packages@orvane.invalid>")
# Release builds carry debugging information; the packages do not.
set(CPACK_STRIP_FILES ON)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(CPACK_GENERATOR DEB)
endif()

set(CPACK_DEBIAN_PACKAGE_NAME orvane)
# All four numbers of the version, as the programs carry them.
set(CPACK_DEBIAN_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "A desktop tool for sellers on the Taobao marketplace and its mall, Tmall. It collects the
item links of another shop, pasted or found by paging through the shop's listing pages, keeps
them in a local database in named groups, and downloads the checked items into a data package
that the marketplace's own listing tool imports, with the item and description pictures.")

# dpkg-shlibdeps names the libraries the programs link (Qt Core, Gui, Widgets, Network, Sql,
# WebEngine with Chromium's helper process, libsodium). What Qt loads at run time it cannot
# see: the SQLite driver of the store, the platform plugins (Debian 12 ships xcb's with
# libqt6gui6 and the others in qt6-qpa-plugins), and a font with Chinese glyphs for every
# window. tests/packaging starts the unpacked package and checks that every Qt package the
# running program maps is pulled in.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, qt6-qpa-plugins, fonts-wqy-microhei | fonts-noto-cjk")
# Qt's own buttons in Chinese; the root certificates of https picture and page addresses.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, ca-certificates")

if(WIN32)
    include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
endif()

include(CPack)
