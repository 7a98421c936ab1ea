// Saving a 168-byte settings record, against what a save cannot do without: the old way of
// overwriting the file in place (open with truncation, write, close), and the same with a
// flush to the disk. The save adds the temporary file, the flush and the rename, so that a
// crash or a full disk never leaves half a file; it runs a few times per session at most.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include "common/config_dir.h"

namespace {

namespace fs = std::filesystem;

struct ScratchFile {
    ScratchFile() {
        dir = fs::temp_directory_path() / ("lumivo-save-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all);
        path = (dir / "clconfig.cfg").string();
        record.fill(0x5A);
    }
    ~ScratchFile() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
    std::string path;
    std::array<uint8_t, 168> record{};
};

void OverwriteInPlace(const ScratchFile& file, bool flush) {
    const int fd = ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    benchmark::DoNotOptimize(::write(fd, file.record.data(), file.record.size()));
    if (flush) ::fsync(fd);
    ::close(fd);
}

void BM_OverwriteInPlace(benchmark::State& state) {
    const ScratchFile file;
    for (auto _ : state) OverwriteInPlace(file, false);
}
BENCHMARK(BM_OverwriteInPlace);

void BM_OverwriteInPlaceFlushed(benchmark::State& state) {
    const ScratchFile file;
    for (auto _ : state) OverwriteInPlace(file, true);
}
BENCHMARK(BM_OverwriteInPlaceFlushed);

void BM_SaveByRename(benchmark::State& state) {
    const ScratchFile file;
    for (auto _ : state) {
        if (!lumivo::WriteFileOwnerOnly(file.path, file.record.data(), file.record.size())) {
            state.SkipWithError("save failed");
            break;
        }
    }
}
BENCHMARK(BM_SaveByRename);

}  // namespace
