# Window tests of the Windows build. They need an X server for Wine's windows, the one that
# `make win64` runs the whole Wine session on (scripts/wine-session). Each runs alone
# (RUN_SERIAL): besides the display's focus and pointer, the desktop's keyboard state is shared
# by every Wine process of the session, and a Wine program starting beside a test that types
# was seen to lose one of its keys. Screenshots go to build/<dir>/screenshots (Wine shows the
# Linux root as drive Z:).

# Pumping messages and taking screenshots, for every window test.
add_library(lumivo_window_test_support STATIC window_support/ui_test_support.cpp)
target_include_directories(lumivo_window_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/window_support)
target_link_libraries(lumivo_window_test_support PUBLIC lumivo_client_core user32 gdi32)
target_compile_definitions(lumivo_window_test_support PRIVATE
  LUMIVO_SCREENSHOT_DIR="Z:${PROJECT_BINARY_DIR}/screenshots")
lumivo_warnings(lumivo_window_test_support)

# lumivo_window_test_folder(NAME DIR PROGRAM LIBRARIES...): a test program made of every .cpp
# in tests/DIR, with the resource script of PROGRAM ("server" or "client").
function(lumivo_window_test_folder name dir program)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  add_executable(${name} ${srcs})
  lumivo_warnings(${name})
  lumivo_add_resource_script(${name} ${program})
  target_link_libraries(${name} PRIVATE ${ARGN} lumivo_window_test_support GTest::gtest
                        GTest::gmock lumivo_gtest_main)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE
                       DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
endfunction()

lumivo_window_test_folder(platform_win32_ui_tests platform/win32/ui server
                          lumivo_platform_win32_ui lumivo_resource_script lumivo_client_core)
lumivo_window_test_folder(server_win32_tests server/win32 server lumivo_server_window_win32
                          lumivo_platform_fake)

lumivo_window_test_folder(client_win32_tests client/win32 client lumivo_client_windows_win32
                          lumivo_server_core lumivo_platform_fake)

# The Windows programs and the window tests import only DLLs that Windows ships.
set(window_program_files)
foreach(program LumivoServer LumivoMobile platform_win32_ui_tests server_win32_tests
                client_win32_tests)
  if(TARGET ${program})
    list(APPEND window_program_files $<TARGET_FILE:${program}>)
  endif()
endforeach()
add_test(NAME Win64Imports.WindowProgramsOnlySystemDlls
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-win64-imports ${LUMIVO_MINGW_OBJDUMP}
                 ${window_program_files})

# The whole loop against the Linux programs of the same tree (built by `make test` before the
# Windows build; skipped without them), driven with real X input through xdotool.
set(LUMIVO_LINUX_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/linux CACHE PATH
    "Build tree of the Linux programs that the Windows programs are tested against")
# The text typed into a window's edit control, read back by the server's loop test.
add_executable(window_text window_text/window_text.cpp)
lumivo_warnings(window_text)
target_include_directories(window_text PRIVATE ${PROJECT_SOURCE_DIR})
function(lumivo_wine_loop_test name script program)
  add_test(NAME WineLoop.${name}
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/${script} ${LUMIVO_LINUX_BUILD_DIR}
                   $<TARGET_FILE:${program}> ${PROJECT_BINARY_DIR}/screenshots/${script}
                   $<TARGET_FILE:window_text>)
  set_tests_properties(WineLoop.${name} PROPERTIES
                       SKIP_RETURN_CODE 77 TIMEOUT 240 RUN_SERIAL TRUE
                       ENVIRONMENT "WINEPREFIX=${LUMIVO_WINEPREFIX};WINEDEBUG=-all")
endfunction()
# LumivoMobile.exe connected to the headless server: the view shows the picture, taps arrive.
lumivo_wine_loop_test(ClientViewShowsThePictureAndTapsArrive wine-loop-client LumivoMobile)
# LumivoServer.exe serving Wine's screen to the headless client, which types into notepad.
lumivo_wine_loop_test(ServerServesNotepadAndTheClientTypesIntoIt wine-loop-server LumivoServer)

# LumivoServer.exe under floods of strangers beside a logged-in client that only reads: its frames
# keep coming, the strangers' deadlines hold, a client that stops reading is dropped. It paints
# on the display's root window, so it runs alone.
add_test(NAME WineFloods.WatcherKeepsItsFramesAndDeadlinesHold
         COMMAND ${PROJECT_SOURCE_DIR}/tests/win64/server-under-floods
                 ${PROJECT_SOURCE_DIR}/scripts/flood-probe ${LUMIVO_LINUX_BUILD_DIR}/bin/LumivoServer
                 $<TARGET_FILE:LumivoServer> ${PROJECT_BINARY_DIR}/screenshots/server-under-floods)
set_tests_properties(WineFloods.WatcherKeepsItsFramesAndDeadlinesHold PROPERTIES
                     SKIP_RETURN_CODE 77 TIMEOUT 240 RUN_SERIAL TRUE
                     ENVIRONMENT "WINEPREFIX=${LUMIVO_WINEPREFIX};WINEDEBUG=-all")

# The browser client's page in Debian's chromium as a phone, against LumivoServer.exe serving the
# Wine session's screen (the Linux server of the same tree stores its password; skipped without).
find_program(LUMIVO_NODE NAMES node nodejs)
find_program(LUMIVO_CHROMIUM NAMES chromium chromium-browser)
if(LUMIVO_NODE AND LUMIVO_CHROMIUM AND TARGET LumivoServer)
  set(web_modules ${CMAKE_CURRENT_BINARY_DIR}/web-modules)
  add_test(NAME WinePage.InstallVendoredPackages
           COMMAND ${LUMIVO_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/install-vendored.mjs ${web_modules})
  set_tests_properties(WinePage.InstallVendoredPackages PROPERTIES
                       TIMEOUT 300 FIXTURES_SETUP wine_web_modules)
  add_test(NAME WineLoop.PageInAPhoneBrowser
           COMMAND ${LUMIVO_NODE} ${CMAKE_CURRENT_SOURCE_DIR}/web/browser/wine.test.mjs)
  set_tests_properties(WineLoop.PageInAPhoneBrowser PROPERTIES
                       SKIP_RETURN_CODE 77 TIMEOUT 600 RUN_SERIAL TRUE
                       FIXTURES_REQUIRED wine_web_modules
                       ENVIRONMENT "WINEPREFIX=${LUMIVO_WINEPREFIX};WINEDEBUG=-all;LUMIVO_WINDOWS_SERVER=$<TARGET_FILE:LumivoServer>;LUMIVO_LINUX_SERVER=${LUMIVO_LINUX_BUILD_DIR}/bin/LumivoServer;LUMIVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};LUMIVO_NODE_MODULES=${web_modules};LUMIVO_SCREENSHOT_DIR=${PROJECT_BINARY_DIR}/screenshots/web;CHROMIUM=${LUMIVO_CHROMIUM}")
endif()
