// The server's configuration file `svconfig.cfg`: the file-slot table through which it is
// reached, the path rule, and loading and saving the settings record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/file_trust.h"
#include "server/server_config.h"

namespace lumivo {

inline constexpr const char* kServerConfigFileName = "svconfig.cfg";

// Files reached by slot number. Every operation opens the file by its stored path and closes
// it before returning; no file stays open between calls.
class CFileSlots {
  public:
    static constexpr int kSlotCount = 1024;
    static constexpr size_t kMaxPathLength = 1023;

    enum class OpenMode {
        kRead,         // binary reading; the file must exist
        kWriteCreate,  // binary writing; created (owner-only) when missing, not truncated
    };

    // The program directory that names are resolved against.
    explicit CFileSlots(std::string programDirectory);

    // Builds the path of name: name itself when it already contains the program directory,
    // otherwise the directory, a slash and the name.
    [[nodiscard]] std::string PathOf(const std::string& name) const;
    // Opens the file once with mode to prove it can be; returns its slot (the slot that holds
    // the same path, compared without regard to case, else the lowest free one) or -1. Files
    // are opened as OpenSettingsFile opens them; problem, when given, tells why one could not
    // be (kNone when the path is too long or no slot is free).
    int Register(const std::string& name, OpenMode mode, FileProblem* problem = nullptr);
    // The file's size, or -1 when it cannot be opened for reading.
    [[nodiscard]] long Length(int slot) const;
    // Reads up to count bytes; false when the file cannot be opened for reading.
    bool Read(int slot, uint8_t* buffer, size_t count) const;
    // Writes count bytes as the file's whole new content, owner-only, replacing the old file in
    // one step (see WriteFileOwnerOnly).
    bool Write(int slot, const uint8_t* buffer, size_t count, FileProblem* problem = nullptr) const;
    void Release(int slot);
    // Releases every slot.
    void Clear();

  private:
    struct Slot {
        std::string path;
        bool inUse = false;
    };
    [[nodiscard]] const Slot* Get(int slot) const;

    std::string m_sProgramDirectory;
    std::array<Slot, kSlotCount> m_aSlots;
};

// Fills config from svconfig.cfg, or from the defaults (written at once) when the file is
// missing, unreadable, not exactly 100 bytes or carries another format marker. A damaged or
// unreadable file is kept as svconfig.cfg.bad (or .bad.1, .bad.2, ...) first, and temporary
// files that killed saves left beside it are removed (see RemoveLeftoverTemporaries); a refused
// file or directory (see file_trust.h) is left untouched. Returns the text for the status output,
// or an empty text when the file was taken or simply missing.
std::string LoadServerConfig(ServerConfig& config, CFileSlots& files);
// Writes config to svconfig.cfg (password scrambled); failures are silent for the user and
// reported on the diagnostic channel.
void SaveServerConfig(const ServerConfig& config, CFileSlots& files);

}  // namespace lumivo
