// Support for the settings-file fuzz targets: a private directory for the run and raw file
// contents.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/unique_temp_dir.h"

namespace lumivo::fuzzing {

// One program directory for the whole run, so that the files stay out of the real one.
inline const std::string& RunDirectory(const char* name) {
    static const std::string dir = testing_support::MakeUniqueTempDir(std::string(name) + "-");
    return dir;
}

inline std::vector<uint8_t> FileContent(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

template <size_t N>
bool SameBytes(const std::vector<uint8_t>& file, const std::array<uint8_t, N>& record) {
    return file.size() == N && std::equal(file.begin(), file.end(), record.begin());
}

// A broken promise ends the run, so the fuzzer keeps the input.
inline void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace lumivo::fuzzing
