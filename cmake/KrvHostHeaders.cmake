# Header-only libraries of the build machine used as they are by a cross build. Only each library's own
# folder goes on the include path, through a link in the build tree: the build machine's /usr/include
# would put its C library's headers before the cross compiler's.
set(_krv_host_headers ${CMAKE_BINARY_DIR}/host-headers)
set(_krv_host_packages ${CMAKE_BINARY_DIR}/host-packages)
file(MAKE_DIRECTORY ${_krv_host_headers} ${_krv_host_packages})

# krv_host_header_package(PACKAGE TARGET HEADER_DIR CONFIG_DIR): makes find_package(PACKAGE) give TARGET
# over /usr/include/HEADER_DIR alone, with the version file the Debian package installs in CONFIG_DIR.
function(krv_host_header_package package target header_dir config_dir)
    if(NOT EXISTS /usr/include/${header_dir} OR NOT EXISTS ${config_dir}/${package}ConfigVersion.cmake)
        return()
    endif()
    file(CREATE_LINK /usr/include/${header_dir} ${_krv_host_headers}/${header_dir} SYMBOLIC)
    file(COPY ${config_dir}/${package}ConfigVersion.cmake DESTINATION ${_krv_host_packages})
    file(WRITE ${_krv_host_packages}/${package}Config.cmake
         "if(NOT TARGET ${target})\n"
         "    add_library(${target} INTERFACE IMPORTED)\n"
         "    set_target_properties(${target} PROPERTIES\n"
         "        INTERFACE_INCLUDE_DIRECTORIES ${_krv_host_headers})\n"
         "endif()\n")
    set(${package}_DIR ${_krv_host_packages} CACHE PATH "${package} for the cross build" FORCE)
endfunction()

# nlohmann-json (Debian package nlohmann-json3-dev) and CLI11 (libcli11-dev).
krv_host_header_package(nlohmann_json nlohmann_json::nlohmann_json nlohmann /usr/share/cmake/nlohmann_json)
krv_host_header_package(CLI11 CLI11::CLI11 CLI /usr/share/cmake/CLI11)
