# The Windows zip: the two programs at its top, the README for Windows, the license and the
# notices of the libraries linked into the programs. Texts get Windows line ends.
set(zip_texts ${PROJECT_BINARY_DIR}/zip)

# Writes text to file with CRLF line ends, copied as it is otherwise.
function(lumivo_write_crlf file text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${file} "${text}")
endfunction()

file(READ ${PROJECT_SOURCE_DIR}/docs/README-windows.txt readme)
lumivo_write_crlf(${zip_texts}/README-windows.txt "${readme}")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
lumivo_write_crlf(${zip_texts}/LICENSE.txt "${license}")

# The license texts of the static libraries, from the builds of their sources and Debian's
# copyright files of the same versions.
set(notices "Lumivo for Windows contains the following libraries, under these licenses.\n")
foreach(entry "libjpeg-turbo|${LUMIVO_WIN64_DEPS}/share/doc/libjpeg-turbo/LICENSE.md"
              "libjpeg-turbo (IJG)|${LUMIVO_WIN64_DEPS}/share/doc/libjpeg-turbo/README.ijg"
              "zlib|/usr/share/doc/zlib1g/copyright"
              "libpng|/usr/share/doc/libpng16-16/copyright"
              "OpenSSL|/usr/share/doc/libssl-dev/copyright"
              "mingw-w64 runtime and winpthreads|/usr/share/doc/mingw-w64-common/copyright")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 file)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "The license text of ${name} is missing: ${file}")
  endif()
  file(READ ${file} text)
  string(APPEND notices "\n\n==== ${name} ====\n\n${text}")
endforeach()
lumivo_write_crlf(${zip_texts}/THIRD-PARTY-NOTICES.txt "${notices}")

install(FILES ${zip_texts}/README-windows.txt ${zip_texts}/LICENSE.txt
              ${zip_texts}/THIRD-PARTY-NOTICES.txt
        DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_SYSTEM_NAME win64)
