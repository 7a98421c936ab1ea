# The Windows build compiles the resource script into its programs. The script is written from
# the dialog tables by make_resource_script, a tool built for the build machine with its own
# compiler (the cross compiler's programs would not run here).
find_program(LUMIVO_HOST_CXX NAMES c++ g++ REQUIRED DOC "C++ compiler of the build machine")

set(lumivo_rc_tool ${CMAKE_BINARY_DIR}/host/make_resource_script CACHE INTERNAL "")
file(GLOB lumivo_rc_tool_srcs CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/resources/*.cpp ${PROJECT_SOURCE_DIR}/resources/rc/*.cpp)
list(APPEND lumivo_rc_tool_srcs ${PROJECT_SOURCE_DIR}/resources/rc/tool/make_resource_script.cpp)
file(GLOB lumivo_rc_tool_headers CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/resources/*.h ${PROJECT_SOURCE_DIR}/resources/rc/*.h)
add_custom_command(OUTPUT ${lumivo_rc_tool}
                   COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
                   COMMAND ${LUMIVO_HOST_CXX} -std=c++20 -O1 -I${PROJECT_SOURCE_DIR}
                           ${lumivo_rc_tool_srcs} -o ${lumivo_rc_tool}
                   DEPENDS ${lumivo_rc_tool_srcs} ${lumivo_rc_tool_headers}
                   COMMENT "Building make_resource_script for the build machine")
add_custom_target(make_resource_script DEPENDS ${lumivo_rc_tool})

# lumivo_add_resource_script(TARGET PROGRAM): compiles the resource script of PROGRAM ("server"
# or "client": dialogs, icon, string table, version) into the executable TARGET.
function(lumivo_add_resource_script target program)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_${program}.rc)
  file(GLOB icons ${PROJECT_SOURCE_DIR}/resources/*.ico)
  add_custom_command(OUTPUT ${script}
                     COMMAND ${lumivo_rc_tool} ${program} ${PROJECT_SOURCE_DIR}/resources ${script}
                     DEPENDS make_resource_script ${lumivo_rc_tool} ${icons}
                     COMMENT "Writing the resource script of ${program} for ${target}")
  target_sources(${target} PRIVATE ${script})
  add_dependencies(${target} make_resource_script)
endfunction()
