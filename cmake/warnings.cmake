# Warnings for the project's own targets; third-party headers come in as system headers.
function(lumivo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
                                           -Woverloaded-virtual)
endfunction()

# A library made of every source file in a folder (helpers add files without touching CMake).
function(lumivo_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  lumivo_warnings(${name})
endfunction()
