#include "server/config_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/config_dir.h"
#include "common/diagnostics.h"

namespace lumivo {

namespace {

bool SamePathIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

CFileSlots::CFileSlots(std::string programDirectory)
    : m_sProgramDirectory(std::move(programDirectory)) {}

std::string CFileSlots::PathOf(const std::string& name) const {
    if (!m_sProgramDirectory.empty() && name.find(m_sProgramDirectory) != std::string::npos) {
        return name;
    }
    return m_sProgramDirectory + "/" + name;
}

int CFileSlots::Register(const std::string& name, OpenMode mode, FileProblem* problem) {
    const std::string path = PathOf(name);
    if (problem) *problem = FileProblem::kNone;
    if (path.size() > kMaxPathLength) return -1;
    const bool opened =
        mode == OpenMode::kRead ? FileSize(path, problem) >= 0 : TouchFileOwnerOnly(path, problem);
    if (!opened) return -1;
    int slot = -1;
    for (int i = 0; i < kSlotCount && slot < 0; ++i) {
        if (m_aSlots[i].inUse && SamePathIgnoringCase(m_aSlots[i].path, path)) slot = i;
    }
    for (int i = 0; i < kSlotCount && slot < 0; ++i) {
        if (!m_aSlots[i].inUse) slot = i;
    }
    if (slot < 0) return -1;
    m_aSlots[slot] = Slot{path, true};
    return slot;
}

const CFileSlots::Slot* CFileSlots::Get(int slot) const {
    if (slot < 0 || slot >= kSlotCount || !m_aSlots[slot].inUse) return nullptr;
    return &m_aSlots[slot];
}

long CFileSlots::Length(int slot) const {
    const Slot* s = Get(slot);
    return s ? FileSize(s->path) : -1;
}

bool CFileSlots::Read(int slot, uint8_t* buffer, size_t count) const {
    const Slot* s = Get(slot);
    if (!s) return false;
    const auto file = ReadFileBytes(s->path, count);
    if (!file) return false;
    std::copy(file->bytes.begin(), file->bytes.end(), buffer);
    return true;
}

bool CFileSlots::Write(int slot, const uint8_t* buffer, size_t count, FileProblem* problem) const {
    const Slot* s = Get(slot);
    return s && WriteFileOwnerOnly(s->path, buffer, count, problem);
}

void CFileSlots::Release(int slot) {
    if (slot >= 0 && slot < kSlotCount) m_aSlots[slot].inUse = false;
}

void CFileSlots::Clear() {
    for (Slot& s : m_aSlots) s = Slot{};
}

std::string LoadServerConfig(ServerConfig& config, CFileSlots& files) {
    RemoveLeftoverTemporaries(files.PathOf(kServerConfigFileName));
    bool good = false;
    FileProblem problem = FileProblem::kNone;
    const int slot = files.Register(kServerConfigFileName, CFileSlots::OpenMode::kRead, &problem);
    if (slot >= 0) {
        std::array<uint8_t, kServerConfigSize> bytes{};
        const long length = files.Length(slot);
        if (length < 0) {
            problem = FileProblem::kUnreadable;
        } else if (length != kServerConfigSize) {
            problem = FileProblem::kDamaged;
        } else if (!files.Read(slot, bytes.data(), bytes.size())) {
            problem = FileProblem::kUnreadable;
        } else {
            const ServerConfig stored = DeserializeServerConfig(bytes.data());
            good = stored.magic == kServerConfigMagic;
            if (good) config = stored;
            problem = good ? FileProblem::kNone : FileProblem::kDamaged;
        }
        files.Release(slot);
    }
    if (good) {
        ClampServerConfig(config);
        return "";
    }
    const std::string note = SetAsideSettingsFile(files.PathOf(kServerConfigFileName), problem);
    config = MakeDefaultServerConfig();
    SaveServerConfig(config, files);
    return note;
}

void SaveServerConfig(const ServerConfig& config, CFileSlots& files) {
    if (config.magic != kServerConfigMagic) return;
    const auto bytes = SerializeServerConfig(config);  // scrambles a copy, never the record
    FileProblem problem = FileProblem::kNone;
    const int slot =
        files.Register(kServerConfigFileName, CFileSlots::OpenMode::kWriteCreate, &problem);
    const bool saved = slot >= 0 && files.Write(slot, bytes.data(), bytes.size(), &problem);
    if (slot >= 0) files.Release(slot);
    // Silent for the user, as a save at shutdown has nobody left to tell.
    if (!saved) {
        ReportDiagnostic(
            "config", "cannot save %s: %s", files.PathOf(kServerConfigFileName).c_str(),
            problem == FileProblem::kNone ? "no file slot for its path" : FileProblemText(problem));
    }
}

}  // namespace lumivo
