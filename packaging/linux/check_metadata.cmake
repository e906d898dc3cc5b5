# Runs the desktop entry and the AppStream metainfo through the validators desktops and software
# centres use; any complaint fails. The metainfo must also list the version being built.
execute_process(COMMAND ${DESKTOP_FILE_VALIDATE} ${DESKTOP} RESULT_VARIABLE result OUTPUT_VARIABLE out
    ERROR_VARIABLE out)
if(NOT result EQUAL 0 OR NOT out STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate ${DESKTOP}:\n${out}")
endif()
execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --pedantic --no-color ${METAINFO}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "appstreamcli validate ${METAINFO}:\n${out}")
endif()
file(READ ${METAINFO} metainfo)
string(FIND "${metainfo}" "<release version=\"${VERSION}\"" at)
if(at LESS 0)
    message(FATAL_ERROR "${METAINFO} has no <release version=\"${VERSION}\">")
endif()
