# Tests that only the Windows build has.

# The Win32 platform layer, under Wine on Linux: sockets, timers and the clock, then the screen
# and the input, which need the display (the Xvfb of scripts/wine-session). Windows of the latter
# take the focus, the pointer and the keyboard, so those tests run alone (RUN_SERIAL).
lumivo_test_folder(platform_win32_tests platform/win32 lumivo_platform_win32 lumivo_common)
# The server's and the client's cores against each other on the Win32 platform layer.
lumivo_test_folder(loop_win32_tests integration/win32 lumivo_server_core lumivo_client_core
                   lumivo_platform_win32 lumivo_platform_fake)
# What a program reads of its own path, run from a copy in a directory longer than 2048
# characters.
add_executable(module_path_probe win64/module_path_probe.cpp)
lumivo_warnings(module_path_probe)
target_link_libraries(module_path_probe PRIVATE lumivo_platform_win32_ui)
add_test(NAME ModulePath.ProgramInADirectoryLongerThan2048Characters
         COMMAND ${PROJECT_SOURCE_DIR}/tests/win64/long-module-path ${PROJECT_SOURCE_DIR}/scripts/wine-exec
                 ${LUMIVO_WINEPREFIX} $<TARGET_FILE:module_path_probe> ${CMAKE_CURRENT_BINARY_DIR})
set_tests_properties(ModulePath.ProgramInADirectoryLongerThan2048Characters PROPERTIES TIMEOUT 120)
set(LUMIVO_TEST_PROPERTIES RUN_SERIAL TRUE)
lumivo_test_folder(desktop_win32_tests platform/win32/desktop lumivo_platform_win32)
unset(LUMIVO_TEST_PROPERTIES)

# Every Windows program imports only DLLs that Windows ships (the runtimes are linked in).
find_program(LUMIVO_MINGW_OBJDUMP ${LUMIVO_MINGW_HOST}-objdump REQUIRED)
set(windows_programs common_tests server_tests client_tests codec_tests platform_win32_tests
    desktop_win32_tests loop_win32_tests module_path_probe fuzz_server_stream fuzz_block_decoder
    fuzz_tls_stream)
set(program_files)
foreach(program ${windows_programs})
  if(TARGET ${program})
    list(APPEND program_files $<TARGET_FILE:${program}>)
  endif()
endforeach()
add_test(NAME Win64Imports.OnlySystemDlls
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-win64-imports ${LUMIVO_MINGW_OBJDUMP}
                 ${program_files})

# A program linked against the runtime DLLs, which the same check must refuse.
set(probe ${CMAKE_CURRENT_BINARY_DIR}/dynamic_runtime_probe.exe)
add_custom_command(OUTPUT ${probe}
                   COMMAND ${CMAKE_CXX_COMPILER} -O0 -o ${probe}
                           ${CMAKE_CURRENT_SOURCE_DIR}/win64/dynamic_runtime_probe.cpp
                   DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/win64/dynamic_runtime_probe.cpp)
add_custom_target(dynamic_runtime_probe ALL DEPENDS ${probe})
add_test(NAME Win64Imports.RuntimeDllIsRefused
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-win64-imports ${LUMIVO_MINGW_OBJDUMP} ${probe})
set_tests_properties(Win64Imports.RuntimeDllIsRefused PROPERTIES
                     PASS_REGULAR_EXPRESSION "imports libstdc\\+\\+-6.dll, which Windows does not ship")
