# The Debian package of the client: `cpack -G DEB` in a Release build with prefix /usr (what
# scripts/package does) makes lintor_<version>_amd64.deb. It holds the client with everything it
# reads at run time and what Debian asks of a package around it; the server is not in it (see
# packaging/linux/README.md).

set(LINTOR_APPSTREAM_ID org.example.lintor)
set(LINTOR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/lintor)
set(dir ${CMAKE_CURRENT_LIST_DIR})

# A package built as another release (scripts/package --version) lists that release too.
file(READ ${dir}/${LINTOR_APPSTREAM_ID}.metainfo.xml metainfo)
if(NOT metainfo MATCHES "<release version=\"${PROJECT_VERSION}\"")
    string(TIMESTAMP today "%Y-%m-%d" UTC)
    string(REPLACE "<releases>" "<releases>\n    <release version=\"${PROJECT_VERSION}\" date=\"${today}\"/>"
        metainfo "${metainfo}")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/package/${LINTOR_APPSTREAM_ID}.metainfo.xml "${metainfo}")
install(FILES ${PROJECT_BINARY_DIR}/package/${LINTOR_APPSTREAM_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${dir}/copyright DESTINATION ${LINTOR_DOC_DIR})

# The changelog names the version being built: a package built as another release (scripts/package
# --version) gets an entry of its own on top, so that its changelog and its version agree.
file(READ ${dir}/changelog changelog)
string(REGEX MATCH "^lintor \\(([^)]+)\\)" top "${changelog}")
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    string(TIMESTAMP now "%a, %d %b %Y %H:%M:%S +0000" UTC)
    string(PREPEND changelog "lintor (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
        "  * Built from the ${CMAKE_MATCH_1} tree as ${PROJECT_VERSION}.\n\n"
        " -- Lintor maintainers <maintainers@lintor.example.org>  ${now}\n\n")
endif()
file(WRITE ${PROJECT_BINARY_DIR}/package/changelog "${changelog}")

# Debian wants both compressed at the highest level and without a time stamp (gzip -n), so that
# the same tree gives the same package.
find_program(LINTOR_GZIP gzip REQUIRED)
set(docs)
foreach(pair IN ITEMS "${PROJECT_BINARY_DIR}/package/changelog" "${dir}/lintor.1")
    get_filename_component(name ${pair} NAME)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/package/${name}.gz
        COMMAND ${LINTOR_GZIP} -9n -c ${pair} > ${PROJECT_BINARY_DIR}/package/${name}.gz
        DEPENDS ${pair}
        VERBATIM)
    list(APPEND docs ${PROJECT_BINARY_DIR}/package/${name}.gz)
endforeach()
add_custom_target(lintor_package_docs ALL DEPENDS ${docs})
install(FILES ${PROJECT_BINARY_DIR}/package/changelog.gz DESTINATION ${LINTOR_DOC_DIR})
install(FILES ${PROJECT_BINARY_DIR}/package/lintor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The source files that desktops and software centres read, checked as CI builds them.
if(LINTOR_BUILD_TESTS)
    find_program(LINTOR_DESKTOP_FILE_VALIDATE desktop-file-validate)
    find_program(LINTOR_APPSTREAMCLI appstreamcli)
    if(LINTOR_DESKTOP_FILE_VALIDATE AND LINTOR_APPSTREAMCLI)
        add_test(NAME tst_desktop_metadata
            COMMAND ${CMAKE_COMMAND} -DDESKTOP_FILE_VALIDATE=${LINTOR_DESKTOP_FILE_VALIDATE}
                -DAPPSTREAMCLI=${LINTOR_APPSTREAMCLI} -DDESKTOP=${dir}/lintor.desktop
                -DMETAINFO=${dir}/${LINTOR_APPSTREAM_ID}.metainfo.xml -DVERSION=${PROJECT_VERSION}
                -P ${dir}/check_metadata.cmake)
        set_tests_properties(tst_desktop_metadata PROPERTIES LABELS packaging TIMEOUT 60)
    else()
        message(WARNING "desktop-file-validate or appstreamcli is missing (scripts/install-deps "
            "installs them): the desktop entry and metainfo are not checked")
    endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lintor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Lintor maintainers")
set(CPACK_PACKAGE_CONTACT "Lintor maintainers <maintainers@lintor.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop pet and private chat for a couple")
# Debian wants every line of it under 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Kezu (Kezu桌宠) is a small always-on-top desktop pet that stands for\n"
    "your partner. It shows whether the partner is online or typing and which\n"
    "status they chose, and it is the quickest way to reach them: text,\n"
    "pictures, files, animated reactions, pokes and hugs, annotated screenshots\n"
    "and a private notebook. It talks to the couple's own Lintor server.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://lintor.example.org/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the WebP reader of every animation, and
# Qt's own Chinese texts (file dialogs, text fields' menus). The SVG image and icon plugins come
# with libqt6svg6 and the xcb and offscreen platforms with libqt6gui6, both linked and so found.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, qt6-translations-l10n")
# The texts are Chinese; the session token lives in a Secret Service.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, gnome-keyring | keepassxc, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# The client only: the server's install rule belongs to its own component.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};Lintor;client;/")
include(CPack)
