# Copies the named outline icons and the set's licence from the fetched npm package into the
# build's asset folder. Run at build time, so fetching the icons after configuring is enough.
# Without the package nothing is copied and the program shows blank icons.
if(NOT EXISTS "${SOURCE}/icons")
    message(STATUS "Outline icons not fetched (run scripts/fetch-icons); icons stay blank")
    return()
endif()
file(MAKE_DIRECTORY "${DESTINATION}")
string(REPLACE "," ";" names "${NAMES}")
set(files "${SOURCE}/LICENSE")
foreach(name IN LISTS names)
    list(APPEND files "${SOURCE}/icons/${name}.svg")
endforeach()
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different ${files} "${DESTINATION}"
    RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "Copying the outline icons failed")
endif()
