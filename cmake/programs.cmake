# The two programs land in build/<preset>/bin and are installed into the system's bin directory
# (on Windows into the top of the zip, beside their settings files).
include(GNUInstallDirs)

function(lumivo_program target)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  if(WIN32)
    install(TARGETS ${target} RUNTIME DESTINATION .)
  else()
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()
