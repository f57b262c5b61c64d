# What `cmake --install` puts where on Windows, and the NSIS installer CPack makes of it.
#
# The installer is korrivan-<version>-setup.exe; `scripts/package-windows` builds it.
#
# The program finds its icon beside itself on Windows (app/resource_path.cpp, KRV_INSTALLED_RESOURCE_DIR
# "."), so the tree is flat: korrivan.exe and icon/KRV.ico in the install folder. What the installer does
# beyond copying that tree (a per-user install without administrator rights, the Start-menu shortcut, the
# login entry, the uninstaller and its registration) is in the project's own NSIS template,
# packaging/windows/NSIS.template.in: CMake's stock template asks for administrator rights.
install(TARGETS korrivan RUNTIME DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/icon/KRV.ico DESTINATION icon)

set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME korrivan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Korrivan developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "puts application windows back where they belong")
# The installer's name, for the scripts and tests too (CPack's own variable is changed by CPack.cmake).
set(KRV_INSTALLER_NAME korrivan-${PROJECT_VERSION}-setup.exe)
set(CPACK_PACKAGE_FILE_NAME korrivan-${PROJECT_VERSION}-setup)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Korrivan)
set(CPACK_NSIS_DISPLAY_NAME Korrivan)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/icon/KRV.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/icon/KRV.ico)
# A Debug build's program carries megabytes of debugging information that a user has no use for.
set(CPACK_STRIP_FILES ON)
# CPack looks for NSIS.template.in on the module path before its own.
list(PREPEND CMAKE_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
include(CPack)
