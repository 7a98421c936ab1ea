# The GNOME desktop for real: each test in a headless Mutter of its own (tests/gnome/
# run-in-gnome-session), with the real server and client where they are named.
if(TARGET lumivo_platform_gnome AND TARGET LumivoServer AND TARGET LumivoMobile)
  add_executable(show_picture gnome/show_picture.cpp)
  lumivo_warnings(show_picture)
  target_link_libraries(show_picture PRIVATE Qt6::Widgets)

  add_executable(gnome_session_tests gnome/gnome_session_test.cpp integration/process.cpp
                 integration/png_fixture.cpp integration/server_fixture.cpp integration/wire_client.cpp)
  lumivo_warnings(gnome_session_tests)
  target_link_libraries(gnome_session_tests PRIVATE lumivo_platform_gnome lumivo_server_core PNG::PNG
                        GTest::gtest GTest::gtest_main)
  target_compile_definitions(gnome_session_tests PRIVATE
    LUMIVO_SERVER_BINARY="$<TARGET_FILE:LumivoServer>"
    LUMIVO_CLIENT_BINARY="$<TARGET_FILE:LumivoMobile>"
    LUMIVO_SHOW_PICTURE="$<TARGET_FILE:show_picture>"
    LUMIVO_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots/gnome")
  add_dependencies(gnome_session_tests LumivoServer LumivoMobile show_picture)
  foreach(test GnomeScreenTest.CapturesThePictureOnScreenAndReportsWhereItChanged
               GnomeScreenTest.PointerLandsWhereItIsSentWithItsButtons
               GnomeScreenTest.KeysTypedAtOnceRightAfterTheStartAllArriveInOrder
               GnomeServerTest.ClientClicksAndTypesIntoATerminal
               GnomeServerTest.TurnedMonitorReachesTheNextLoginReply
               GnomeServerTest.MutterKilledUnderTheServerEndsItInOrder
               GnomeServerTest.BusKilledUnderTheServerEndsItInOrder
               GnomeServerTest.WindowedServerServesTheSessionsDesktopAndEndsWithMutter
               GnomeServerTest.NoDesktopToServeIsSaidAndEndsTheServer)
    add_test(NAME Gnome.${test}
             COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/gnome/run-in-gnome-session
                     --writable ${PROJECT_BINARY_DIR}/screenshots/gnome $<TARGET_FILE:gnome_session_tests> --gtest_filter=${test})
    set_tests_properties(Gnome.${test} PROPERTIES TIMEOUT 180
                         ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/support/lsan_suppressions.txt")
  endforeach()
endif()
