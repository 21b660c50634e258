# Windows: the install tree and its NSIS installer. cmake/packaging.cmake includes this file
# before include(CPack); docs/windows.md tells how it is built and what each part is for.
#
#   bin/Orvane.exe, bin/Update.exe       the programs, in one folder: Orvane starts Update from
#                                        its own folder and Update replaces Orvane in its own
#   bin/Qt6*.dll, bin/platforms/, bin/sqldrivers/qsqlite.dll, bin/tls/, ...   Qt, by windeployqt
#   bin/QtWebEngineProcess.exe, bin/resources/, bin/translations/qtwebengine_locales/
#                                        Chromium, for the hidden page of a shop search
#   bin/translations/qtbase_zh_CN.qm     Qt's own buttons in Chinese
#   bin/libsodium.dll                    when vcpkg built libsodium as a DLL
#   bin/msvcp140.dll, bin/vcruntime140*.dll   the C++ runtime the programs and Qt were built with
#
# windeployqt is run on the installed programs (install(CODE)) rather than through Qt's
# qt_generate_deploy_app_script: that takes one program, not two; its signature changed between
# Qt 6.4 and 6.5; and it puts the plugins outside bin/ behind a generated qt.conf, while
# windeployqt alone gives the one-folder layout that Qt and Qt WebEngine find without any
# (QLibraryInfo's prefix is then the program's folder).
#
# NSIS rather than WiX: CPack's NSIS installer needs nothing on the build machine but makensis,
# builds a per-machine installer with a start-menu folder and an uninstaller out of the box, and
# takes Chinese names once it is made a Unicode installer (below). CPack's WiX support is WiX 3
# (WiX 4 only from CMake 3.30), whose MSI tables need a code page for the Chinese names.

set(ORVANE_WINDOWS_PROGRAMDIR bin)

install(TARGETS Orvane Update RUNTIME DESTINATION ${ORVANE_WINDOWS_PROGRAMDIR})

# --- Qt beside the programs ---------------------------------------------------------------

find_program(ORVANE_WINDEPLOYQT NAMES windeployqt windeployqt6
    HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" REQUIRED)
set(ORVANE_QT_TRANSLATIONS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}")

# --no-translations: windeployqt would merge every module's catalogue into qt_<lang>.qm, while
# the programs load qtbase_zh_CN.qm by that name (installed below); WebEngine still gets its
# en-US.pak. --no-compiler-runtime: InstallRequiredSystemLibraries puts the runtime DLLs
# beside the programs instead of the redistributable's installer.
string(CONFIGURE [[
set(orvane_bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/@ORVANE_WINDOWS_PROGRAMDIR@")
foreach(orvane_program Orvane.exe Update.exe)
    execute_process(
        COMMAND "@ORVANE_WINDEPLOYQT@" --no-translations --no-compiler-runtime
            "${orvane_bin}/${orvane_program}"
        RESULT_VARIABLE orvane_result)
    if(NOT orvane_result EQUAL 0)
        message(FATAL_ERROR "windeployqt failed on ${orvane_program}: ${orvane_result}")
    endif()
endforeach()
# What the programs load at run time, which no import table names: without one of these the
# package would still install, and the store, the windows or the shop search fail at the user's.
foreach(orvane_needed
        platforms/qwindows*.dll
        sqldrivers/qsqlite*.dll
        QtWebEngineProcess*.exe
        resources/icudtl.dat
        resources/qtwebengine_resources.pak
        translations/qtwebengine_locales/en-US.pak)
    file(GLOB orvane_found "${orvane_bin}/${orvane_needed}")
    if(NOT orvane_found)
        message(FATAL_ERROR "windeployqt left out ${orvane_needed} in ${orvane_bin}")
    endif()
endforeach()
]] orvane_deploy_code @ONLY)
install(CODE "${orvane_deploy_code}")

# Qt's buttons (Yes, No, Cancel) in Chinese: src/shell/programstart.cpp and src/updater/main.cpp
# load qtbase_zh_CN from QLibraryInfo's translations folder, bin/translations here.
install(FILES "${ORVANE_QT_TRANSLATIONS}/qtbase_zh_CN.qm"
    DESTINATION ${ORVANE_WINDOWS_PROGRAMDIR}/translations)
# Chromium's own texts in Chinese for a Chinese system; en-US.pak, which windeployqt brings,
# stands in for it where a Qt build has none.
install(FILES "${ORVANE_QT_TRANSLATIONS}/qtwebengine_locales/zh-CN.pak"
    DESTINATION ${ORVANE_WINDOWS_PROGRAMDIR}/translations/qtwebengine_locales OPTIONAL)

# --- libsodium and the C++ runtime ------------------------------------------------------

# vcpkg's x64-windows triplet builds libsodium as a DLL; a static triplet leaves nothing to ship.
# (vcpkg's toolchain copies the DLL beside the programs and tests of the build tree by itself.)
if(NOT TARGET unofficial-sodium::sodium)
    message(FATAL_ERROR "cmake/windows.cmake needs src/ first: libsodium is looked up there")
endif()
get_target_property(orvane_sodium_type unofficial-sodium::sodium TYPE)
if(orvane_sodium_type STREQUAL "SHARED_LIBRARY")
    install(IMPORTED_RUNTIME_ARTIFACTS unofficial-sodium::sodium
        RUNTIME DESTINATION ${ORVANE_WINDOWS_PROGRAMDIR})
endif()

# msvcp140.dll and vcruntime140*.dll beside the programs; the Universal CRT is part of
# Windows 10 and later.
set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION ${ORVANE_WINDOWS_PROGRAMDIR})
set(CMAKE_INSTALL_UCRT_LIBRARIES OFF)
include(InstallRequiredSystemLibraries)

# --- The installer --------------------------------------------------------------------

set(CPACK_GENERATOR NSIS)
# The values below reach CPack as they are written here: "$PROGRAMFILES64" and the backslashes
# of Windows paths are NSIS's, not escapes for CPack's generated configuration to trip over.
set(CPACK_VERBATIM_VARIABLES ON)
# All four numbers, as the programs' version resources carry them (CPack's default drops the
# fourth).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_INSTALL_DIRECTORY "Orvane")
# One key for every version: an upgrade finds the installed copy and removes it first.
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY "Orvane")
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "岚鹊宝贝助手")
set(CPACK_NSIS_DISPLAY_NAME "岚鹊宝贝助手")
# The start-menu folder (named after the package) holds this shortcut and Uninstall.
set(CPACK_PACKAGE_EXECUTABLES "Orvane" "岚鹊宝贝助手")
set(CPACK_NSIS_EXECUTABLES_DIRECTORY ${ORVANE_WINDOWS_PROGRAMDIR})
file(TO_NATIVE_PATH "${PROJECT_SOURCE_DIR}/data/icons/orvane.ico" orvane_icon)
set(CPACK_NSIS_MUI_ICON "${orvane_icon}")
set(CPACK_NSIS_MUI_UNIICON "${orvane_icon}")
set(CPACK_NSIS_INSTALLED_ICON_NAME "${ORVANE_WINDOWS_PROGRAMDIR}\\Orvane.exe")
set(CPACK_NSIS_URL_INFO_ABOUT "${CPACK_PACKAGE_HOMEPAGE_URL}")
set(CPACK_NSIS_CONTACT "${CPACK_PACKAGE_CONTACT}")
# The project carries no licence text of its own; CPack's stand-in page would only confuse.
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
# No "run now" on the finish page: the installer runs elevated, and so would the program, under
# the administrator's account where another one's password was given.

# The mark of an installed copy beside the programs: with it they keep each user's data in that
# user's %APPDATA%\Orvane even when started elevated (when Program Files can be written), and
# Update leaves Orvane.exe to the installer. The installer writes it and the uninstaller removes
# it before the folders. It is not install()ed: a zip of the same tree (cpack -G ZIP) unpacked
# anywhere is a portable copy. NSIS's File takes the source from the build machine; "/oname=..."
# is quoted whole, as NSIS wants for a target with spaces ($INSTDIR is in Program Files).
file(TO_NATIVE_PATH "${PROJECT_SOURCE_DIR}/data/orvane.installed" orvane_installed_mark)
set(orvane_installed_target "$INSTDIR\\${ORVANE_WINDOWS_PROGRAMDIR}\\orvane.installed")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS
    "File \"/oname=${orvane_installed_target}\" \"${orvane_installed_mark}\"")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "Delete \"${orvane_installed_target}\"")

# CPack's NSIS script builds an ANSI installer, in which every Chinese name above turns into
# question marks on a machine whose code page is not Chinese. "Unicode True" has to be the
# script's first command, before anything CPACK_NSIS_DEFINES could add, so CPack is given its
# own template with that line on top (CPack looks for NSIS.template.in in CPACK_MODULE_PATH
# first). The byte-order mark makes makensis read the script as UTF-8.
set(orvane_nsis_template "${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in")
file(READ "${orvane_nsis_template}" orvane_nsis_head LIMIT 3 HEX)
file(READ "${orvane_nsis_template}" orvane_nsis_script)
if(orvane_nsis_head STREQUAL "efbbbf")
    string(SUBSTRING "${orvane_nsis_script}" 3 -1 orvane_nsis_script)
endif()
string(ASCII 239 187 191 orvane_utf8_bom)
file(WRITE "${CMAKE_BINARY_DIR}/cpack-nsis/NSIS.template.in"
    "${orvane_utf8_bom}Unicode True\n${orvane_nsis_script}")
set(CPACK_MODULE_PATH "${CMAKE_BINARY_DIR}/cpack-nsis" ${CMAKE_MODULE_PATH})
