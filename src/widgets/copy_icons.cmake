# Copies the named outline icons and the set's licence from the fetched npm package into the
# build's asset folder. Run at build time; configuring already refused a tree without the set,
# so a set removed since then fails the build the same way.
if(NOT EXISTS "${SOURCE}/icons")
    message(FATAL_ERROR "The outline icon set is missing (${SOURCE}/icons). Run scripts/fetch-icons.")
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
