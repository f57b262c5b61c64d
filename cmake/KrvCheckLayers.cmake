# Checks the layering of src/ that docs/design.md describes, run as a step of every build
# (cmake -DKRV_SOURCE_DIR=<top> -P KrvCheckLayers.cmake): a module includes only its own headers and
# those of modules below it, OS headers stand only in the backends and the Windows UI, and Qt only in the
# Qt views. A violation fails the build with the file, the line and the rule it breaks.

cmake_minimum_required(VERSION 3.25)

# Modules from the bottom up; a module may include the headers of any module of a lower rank. Modules of
# one rank know nothing of each other.
set(_ranks
    "report"
    "platform"
    "text"
    "inventory"
    "placement hotkeys"
    "view shell"
    "app"
    "ui")

# Where system headers of one OS (windows.h, xcb, Wayland, POSIX calls) may be included, and where Qt may.
set(_os_header_regex "^(windows\\.h|shlobj\\.h|shellapi\\.h|shobjidl\\.h|objbase\\.h|knownfolders\\.h|servprov\\.h|commctrl\\.h|uxtheme\\.h|wrl/.*|xcb/.*|X11/.*|unistd\\.h|sys/.*|fcntl\\.h|dirent\\.h|poll\\.h|linux/.*|wayland-.*)$")
set(_os_header_places "^(platform/(x11|win32|posix|kwin|linux)/|ui/win32/|text/unicode_win32\\.cpp$)")
set(_qt_header_regex "^Q[A-Za-z]*(/.*)?$")
set(_qt_header_places "^(ui/qt/|platform/kwin/)")

function(_krv_rank module out)
    set(rank 0)
    foreach(level IN LISTS _ranks)
        string(REPLACE " " ";" members "${level}")
        if(module IN_LIST members)
            set(${out} ${rank} PARENT_SCOPE)
            return()
        endif()
        math(EXPR rank "${rank} + 1")
    endforeach()
    set(${out} -1 PARENT_SCOPE)
endfunction()

if(NOT KRV_SOURCE_DIR)
    message(FATAL_ERROR "KRV_SOURCE_DIR is not set")
endif()
set(_src ${KRV_SOURCE_DIR}/src)
file(GLOB_RECURSE _files RELATIVE ${_src} ${_src}/*.h ${_src}/*.cpp)
set(_problems "")
foreach(file IN LISTS _files)
    string(REGEX MATCH "^[^/]+" module "${file}")
    _krv_rank(${module} own_rank)
    if(own_rank LESS 0)
        string(APPEND _problems "\n  src/${file}: the module '${module}' has no place in the layers (cmake/KrvCheckLayers.cmake)")
        continue()
    endif()
    file(STRINGS ${_src}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line IN LISTS lines)
        if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
            set(header "${CMAKE_MATCH_1}")
            string(REGEX MATCH "^[^/]+" target "${header}")
            if(target STREQUAL module OR NOT EXISTS ${_src}/${header})
                continue()  # its own header, or one beside it that is not a module's
            endif()
            _krv_rank(${target} target_rank)
            if(NOT target_rank LESS own_rank)
                string(APPEND _problems "\n  src/${file}: #include \"${header}\": ${module} may not use ${target}, which is not below it")
            endif()
        elseif(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
            set(header "${CMAKE_MATCH_1}")
            if(header MATCHES "${_os_header_regex}" AND NOT file MATCHES "${_os_header_places}")
                string(APPEND _problems "\n  src/${file}: #include <${header}>: an OS header outside the backends and the Windows UI")
            elseif(header MATCHES "${_qt_header_regex}" AND NOT file MATCHES "${_qt_header_places}")
                string(APPEND _problems "\n  src/${file}: #include <${header}>: Qt outside the Qt views")
            endif()
        endif()
    endforeach()
endforeach()
if(_problems)
    message(FATAL_ERROR "The layers of docs/design.md are crossed:${_problems}")
endif()
