# Copies the icon beside the program when the source tree has it (run at build time).
if(EXISTS "${SRC}")
    file(COPY "${SRC}" DESTINATION "${DST}")
endif()
