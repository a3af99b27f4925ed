# Installation into the usual places of a Debian desktop, and the Debian package made from it
# (`cpack -G DEB` in the build folder; scripts/package does both).
#
#   bin/zevplayer                                    the program
#   lib/<multiarch>/zevplayer/zevplayer-decoder      the engine's programs, private to the player:
#   lib/<multiarch>/zevplayer/zevplayer-output       a decoder a file, the one sound output
#   lib/<multiarch>/zevplayer/libzevgst.so           the engine library it runs on
#   share/applications/<id>.desktop                  the menu entry
#   share/metainfo/<id>.metainfo.xml                 what software centres show
#   share/icons/hicolor/<size>/apps/<id>.png         the icon, 16 to 256 pixels
#   share/man/man1/zevplayer.1.gz                    the manual page
#   share/doc/zevplayer/copyright, changelog.gz      what Debian asks of every package

# The player is installed as a package installs it, under /usr, unless told otherwise; the
# multiarch library folder follows from that prefix.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix" FORCE)
endif()
include(GNUInstallDirs)

# One id names the player to the desktop: the entry, the icon, the metadata and the class of
# its windows.
set(ZEV_APP_ID io.github.zevplayer.ZevPlayer)
set(ZEV_HOMEPAGE https://github.com/zevplayer/zevplayer)
set(ZEV_RELEASE_DATE 2026-12-13)
set(ZEV_MAINTAINER "zevplayer developers <zevplayer@users.noreply.github.com>")
target_compile_definitions(zevcore PUBLIC ZEV_APP_ID="${ZEV_APP_ID}")

# The program finds its engine by this path relative to its own folder; in the build folder the
# engine's programs lie beside the player instead.
set(ZEV_ENGINE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/zevplayer)
file(RELATIVE_PATH ZEV_ENGINE_RELATIVE_DIR
  ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${ZEV_ENGINE_INSTALL_DIR})
target_compile_definitions(zevengine PRIVATE ZEV_ENGINE_INSTALLED_DIR="${ZEV_ENGINE_RELATIVE_DIR}")

install(TARGETS zevplayer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zevgst LIBRARY DESTINATION ${ZEV_ENGINE_INSTALL_DIR})
install(TARGETS zevplayer-decoder zevplayer-output RUNTIME DESTINATION ${ZEV_ENGINE_INSTALL_DIR})

set(ZEV_ENTRY_PATH ${CMAKE_INSTALL_FULL_DATADIR}/applications/${ZEV_APP_ID}.desktop)
set(out ${CMAKE_BINARY_DIR}/desktop)
configure_file(desktop/zevplayer.desktop.in ${out}/${ZEV_APP_ID}.desktop @ONLY)
configure_file(desktop/zevplayer.metainfo.xml.in ${out}/${ZEV_APP_ID}.metainfo.xml @ONLY)
install(FILES ${out}/${ZEV_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${out}/${ZEV_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 32 48 64 128 256)
  install(FILES desktop/icons/${size}.png RENAME ${ZEV_APP_ID}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# Debian keeps manual pages and changelogs compressed, without a name or time in the header.
execute_process(COMMAND date -u -R -d "${ZEV_RELEASE_DATE} 12:00"
  OUTPUT_VARIABLE ZEV_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${ZEV_MAINTAINER})
configure_file(desktop/zevplayer.1.in ${out}/zevplayer.1 @ONLY)
configure_file(desktop/changelog.in ${out}/changelog @ONLY)
foreach(page zevplayer.1 changelog)
  execute_process(COMMAND gzip -9n -f -k ${out}/${page} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
install(FILES ${out}/zevplayer.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES desktop/copyright ${out}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME zevplayer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small desktop audio player")
set(CPACK_PACKAGE_DESCRIPTION "\
A small desktop audio player with a playlist, visualizer windows, a sound panel
whose six bands show their values without changing the sound, and six skins.
It plays MP3, WAV, MP4/AAC, FLAC and Ogg files through the desktop's sound
server.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ZEV_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The engine loads these GStreamer plugins at run time: no library link names them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav")
include(CPack)
