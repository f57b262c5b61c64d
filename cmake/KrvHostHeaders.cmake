# Header-only libraries of the build machine used as they are by a cross build. Only each library's own
# folder goes on the include path, through a link in the build tree: the build machine's /usr/include
# would put its C library's headers before the cross compiler's.
set(_krv_host_headers ${CMAKE_BINARY_DIR}/host-headers)
set(_krv_host_packages ${CMAKE_BINARY_DIR}/host-packages)
file(MAKE_DIRECTORY ${_krv_host_headers} ${_krv_host_packages})

# nlohmann-json (Debian package nlohmann-json3-dev), found by find_package(nlohmann_json).
if(EXISTS /usr/include/nlohmann/json.hpp AND EXISTS /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
    file(CREATE_LINK /usr/include/nlohmann ${_krv_host_headers}/nlohmann SYMBOLIC)
    file(COPY /usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake DESTINATION ${_krv_host_packages})
    file(WRITE ${_krv_host_packages}/nlohmann_jsonConfig.cmake
         "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
         "    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
         "    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES\n"
         "        INTERFACE_INCLUDE_DIRECTORIES ${_krv_host_headers})\n"
         "endif()\n")
    set(nlohmann_json_DIR ${_krv_host_packages} CACHE PATH "nlohmann-json for the cross build" FORCE)
endif()
