# LumivoMobile.exe through the whole loop: the Linux headless server of a Linux build serves a
# PNG file and logs the input, the Windows client runs under Wine on the test display, driven by
# a small Win32 program. `make win64` points LUMIVO_LINUX_SERVER at the Linux build's server.
set(LUMIVO_LINUX_SERVER ${PROJECT_SOURCE_DIR}/build/linux/bin/LumivoServer
    CACHE FILEPATH "The Linux build's LumivoServer, for the Windows client's loop test")

if(TARGET LumivoMobile AND TARGET lumivo_window_test_support)
  add_executable(client_loop_driver client_loop/client_loop_driver.cpp)
  lumivo_warnings(client_loop_driver)
  target_link_libraries(client_loop_driver PRIVATE lumivo_window_test_support lumivo_client_core
                        lumivo_server_core ws2_32)
  add_test(NAME ClientLoop.MobileShowsServedScreenAndSendsInput
           COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/client_loop/run-client-loop
                   ${PROJECT_SOURCE_DIR}/scripts/wine-exec ${LUMIVO_WINEPREFIX}
                   $<TARGET_FILE:client_loop_driver> $<TARGET_FILE:LumivoMobile>
                   ${LUMIVO_LINUX_SERVER} ${PROJECT_SOURCE_DIR}/resources/demo-screen.png)
  set_tests_properties(ClientLoop.MobileShowsServedScreenAndSendsInput PROPERTIES
                       TIMEOUT 240 RUN_SERIAL TRUE SKIP_RETURN_CODE 77)
endif()
