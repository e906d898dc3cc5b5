# The macOS updater: Sparkle through libKezuSparkle.dylib, loaded at run time, so nothing here
# links Sparkle. Included from this folder's CMakeLists.txt on Apple platforms only; the top-level
# project enables Objective-C++ there. native_updater.cpp leaves make_native_updater to the .mm.
target_sources(lintor_updates PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/macos_updater.h
    ${CMAKE_CURRENT_LIST_DIR}/macos_updater.mm)
target_link_libraries(lintor_updates PRIVATE "-framework Foundation")
