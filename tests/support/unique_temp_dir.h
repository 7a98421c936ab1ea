// A new, empty directory of our own under the system's temporary directory (the portable form of
// mkdtemp): its name is the stem plus random letters, and it is created only when no such entry
// exists yet, readable and writable by its owner only.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace lumivo::testing_support {

// The path of the directory made; empty when none could be made.
inline std::string MakeUniqueTempDir(const std::string& stem) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = stem;
        for (int i = 0; i < 10; ++i) name += kLetters[random() % (sizeof(kLetters) - 1)];
        std::error_code error;
        const std::filesystem::path dir = base / name;
        // create_directory is false when the entry exists already: someone else's, try again.
        if (!std::filesystem::create_directory(dir, error)) continue;
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, error);
        if (error) {
            std::filesystem::remove(dir, error);
            return "";
        }
        return dir.string();
    }
    return "";
}

}  // namespace lumivo::testing_support
