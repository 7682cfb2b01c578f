# The DOS distribution: MIRVEX.ZIP with MIRVEX.EXE, the shipped profile MIRVEX.INI
# and the guide MIRVEX.TXT, the two texts with the CR LF line ends of DOS.

set(DIST_DIR ${CMAKE_BINARY_DIR}/dist)
set(DIST_STAGE ${DIST_DIR}/stage)
set(DIST_ZIP ${DIST_DIR}/MIRVEX.ZIP)
set(DIST_TEXTS ${CMAKE_SOURCE_DIR}/profiles/MIRVEX.INI ${CMAKE_SOURCE_DIR}/docs/MIRVEX.TXT)

add_custom_command(OUTPUT ${DIST_ZIP}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${DIST_STAGE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DIST_STAGE}
    COMMAND ${CMAKE_COMMAND} -E copy ${MIRVEX_DOS_OUTPUT}/MIRVEX.EXE ${DIST_STAGE}/MIRVEX.EXE
    COMMAND ${CMAKE_COMMAND} -DSTAGE=${DIST_STAGE} "-DTEXTS=${DIST_TEXTS}" -P ${CMAKE_SOURCE_DIR}/cmake/dos_text.cmake
    COMMAND ${CMAKE_COMMAND} -E rm -f ${DIST_ZIP}
    COMMAND ${CMAKE_COMMAND} -E chdir ${DIST_STAGE}
            ${CMAKE_COMMAND} -E tar cf ${DIST_ZIP} --format=zip MIRVEX.EXE MIRVEX.INI MIRVEX.TXT
    DEPENDS ${MIRVEX_DOS_OUTPUT}/MIRVEX.EXE ${DIST_TEXTS} ${CMAKE_SOURCE_DIR}/cmake/dos_text.cmake
    VERBATIM)
add_custom_target(dist DEPENDS ${DIST_ZIP})
add_dependencies(dist dos_programs)
