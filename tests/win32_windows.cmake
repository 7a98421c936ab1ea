# Window tests of the Windows build. They need an X server for Wine's windows, the one that
# `make win64` runs the whole Wine session on (scripts/wine-display); they take turns on it, so
# that focus and input of one never reach another. Screenshots go to build/<dir>/screenshots.

# lumivo_window_test_folder(NAME DIR PROGRAM LIBRARIES...): a test program made of every .cpp
# in tests/DIR, with the resource script of PROGRAM ("server" or "client").
function(lumivo_window_test_folder name dir program)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  add_executable(${name} ${srcs})
  lumivo_warnings(${name})
  lumivo_add_resource_script(${name} ${program})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  # Windows paths of the build tree: Wine shows the Linux root as drive Z:.
  target_compile_definitions(${name} PRIVATE
    LUMIVO_SCREENSHOT_DIR="Z:${PROJECT_BINARY_DIR}/screenshots")
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES TIMEOUT 180 RESOURCE_LOCK wine_display
                       DISCOVERY_TIMEOUT 60 DISCOVERY_MODE PRE_TEST)
endfunction()

lumivo_window_test_folder(platform_win32_ui_tests platform/win32/ui server
                          lumivo_platform_win32_ui lumivo_resource_script lumivo_client_core)
lumivo_window_test_folder(server_win32_tests server/win32 server lumivo_server_window_win32
                          lumivo_platform_fake)
target_sources(server_win32_tests PRIVATE
               ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/ui/ui_test_support.cpp)
target_include_directories(server_win32_tests PRIVATE
                           ${CMAKE_CURRENT_SOURCE_DIR}/platform/win32/ui)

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
