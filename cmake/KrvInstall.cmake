# What `cmake --install` puts where, and the Debian package CPack makes of it.
#
# The program finds its icon relative to its own location (<bin>/../share/korrivan), so an installed or
# relocated tree works wherever it lands. The autostart entry goes to the system's XDG autostart folder
# (/etc/xdg/autostart for a /usr install, <prefix>/etc/xdg/autostart otherwise), where the desktop reads
# it at login; a user turns it off in the desktop's settings, or gets it alone for themselves by
# copying it to ~/.config/autostart from a source install. Which of the two is decided by the prefix of
# the install itself, so that `cmake --install --prefix DIR` (or a DESTDIR) of a tree configured for /usr
# stays inside DIR.
include(GNUInstallDirs)

set(_krv_pkg ${PROJECT_SOURCE_DIR}/packaging)
set(KRV_RESOURCE_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/korrivan)
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(KRV_AUTOSTART_INSTALL_DIR /etc/xdg/autostart)
else()
    set(KRV_AUTOSTART_INSTALL_DIR ${CMAKE_INSTALL_SYSCONFDIR}/xdg/autostart)
endif()

install(TARGETS korrivan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/icon/KRV.ico DESTINATION ${KRV_RESOURCE_INSTALL_DIR}/icon)
# KWin (Plasma on Wayland) lets a program use its fake input, for the key a hotkey sends, only when the
# program's menu entry asks for it and its Exec names the executable by its full path (checked on 5.27: a
# bare name is not looked up), so the menu entry is written with the prefix of the install itself.
install(CODE "set(_krv_menu_entry \"${_krv_pkg}/korrivan.desktop\")
              set(_krv_menu_copy \"${CMAKE_BINARY_DIR}/packaging/korrivan.desktop\")
              set(_krv_bindir \"${CMAKE_INSTALL_BINDIR}\")
              set(_krv_datadir \"${CMAKE_INSTALL_DATADIR}\")")
install(CODE [[
    file(READ "${_krv_menu_entry}" _krv_entry)
    string(REPLACE "\nExec=korrivan " "\nExec=${CMAKE_INSTALL_PREFIX}/${_krv_bindir}/korrivan " _krv_entry
           "${_krv_entry}")
    file(WRITE "${_krv_menu_copy}" "${_krv_entry}")
    file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${_krv_datadir}/applications" TYPE FILE
         FILES "${_krv_menu_copy}")
]])
install(CODE "set(_krv_autostart_entry \"${_krv_pkg}/korrivan-autostart.desktop\")
              set(_krv_sysconfdir \"${CMAKE_INSTALL_SYSCONFDIR}\")")
install(CODE [[
    if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
        set(_krv_autostart_dir /etc/xdg/autostart)
    else()
        set(_krv_autostart_dir "${CMAKE_INSTALL_PREFIX}/${_krv_sysconfdir}/xdg/autostart")
    endif()
    file(INSTALL DESTINATION "${_krv_autostart_dir}" TYPE FILE FILES "${_krv_autostart_entry}"
         RENAME korrivan.desktop)
]])
install(FILES ${PROJECT_SOURCE_DIR}/icon/KRV.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME korrivan.svg)
foreach(_size IN ITEMS 16 22 24 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/icon/hicolor/${_size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps RENAME korrivan.png)
endforeach()
install(FILES ${_krv_pkg}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korrivan)

# The Debian package: `scripts/package` builds the release preset (installed under /usr) and runs cpack.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korrivan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "puts application windows back where they belong")
set(CPACK_PACKAGE_CONTACT "Korrivan developers <korrivan@example.org>")
# Absolute destinations (the autostart folder under /etc) need the staged install that DESTDIR gives.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "puts application windows back where they belong\n"
    "Korrivan sits in the notification area and remembers where chosen application windows\n"
    "belong, per screen size and per virtual desktop. It puts them back when it starts, on\n"
    "request, when the screen size changes and when a matching window opens.")
# The libraries the binary links come from dpkg-shlibdeps; Qt's X11 platform plugin is loaded at run
# time, so no linker dependency names it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
# The labels are Japanese; without these fonts they render as boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(IS_ABSOLUTE "${KRV_AUTOSTART_INSTALL_DIR}")
    # Files under /etc are the administrator's: dpkg keeps their changes and removes them on purge.
    file(WRITE ${CMAKE_BINARY_DIR}/packaging/conffiles "${KRV_AUTOSTART_INSTALL_DIR}/korrivan.desktop\n")
    set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/conffiles)
endif()
include(CPack)
