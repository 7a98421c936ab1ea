#include "server/server_encryption.h"

#include "common/config_dir.h"
#include "common/diagnostics.h"
#include "common/file_trust.h"
#include "common/tls_identity.h"
#include "common/wire_io.h"

namespace lumivo {
namespace {

// Far above any PEM key or certificate of ours (a few hundred bytes each).
constexpr size_t kMaxPemBytes = 64 * 1024;

struct PemFile {
    std::string text;
    FileProblem problem = FileProblem::kNone;
};

PemFile ReadPem(const std::string& path, bool privateKey) {
    PemFile file;
    if (privateKey) {
        file.problem = CheckPrivateFile(path);
        if (file.problem != FileProblem::kNone) return file;
    }
    const auto bytes = ReadFileBytes(path, kMaxPemBytes, &file.problem);
    if (!bytes) {
        if (file.problem == FileProblem::kNone) file.problem = FileProblem::kUnreadable;
        return file;
    }
    if (bytes->totalSize > kMaxPemBytes) {
        file.problem = FileProblem::kDamaged;
        return file;
    }
    file.text.assign(bytes->bytes.begin(), bytes->bytes.end());
    return file;
}

bool IsRefused(FileProblem problem) {
    return IsRefusal(problem) || problem == FileProblem::kReadableByOthers;
}

std::string RefusedText(const std::string& path, FileProblem problem) {
    return path + " refused (" + FileProblemText(problem) + ")";
}

bool SavePem(const std::string& path, const std::string& text) {
    FileProblem problem = FileProblem::kNone;
    const bool saved = WriteFileOwnerOnly(path, reinterpret_cast<const uint8_t*>(text.data()),
                                          text.size(), &problem);
    if (!saved)
        ReportDiagnostic("tls", "cannot save %s: %s", path.c_str(), FileProblemText(problem));
    return saved;
}

ServerEncryption WithIdentity(const TlsIdentity& identity) {
    ServerEncryption encryption;
    encryption.context = CTlsContext::NewServer(identity, encryption.unavailable);
    if (encryption.context) {
        encryption.fingerprint = CertificateFingerprint(identity.certificatePem);
    } else {
        encryption.unavailable = "the server's key cannot be used: " + encryption.unavailable;
    }
    return encryption;
}

ServerEncryption Unavailable(const std::string& why) {
    ServerEncryption encryption;
    encryption.unavailable = why;
    return encryption;
}

}  // namespace

ServerEncryption LoadServerEncryption(CFileSlots& files, std::string& note) {
    note.clear();
    const std::string keyPath = files.PathOf(kServerKeyFileName);
    const std::string certificatePath = files.PathOf(kServerCertificateFileName);
    const PemFile key = ReadPem(keyPath, true);
    const PemFile certificate = ReadPem(certificatePath, false);
    for (const auto* file : {&key, &certificate}) {
        if (!IsRefused(file->problem)) continue;
        const std::string& path = file == &key ? keyPath : certificatePath;
        const std::string why = RefusedText(path, file->problem);
        note = "Encryption is off: " + why + ".";
        return Unavailable("the server's identity is unusable: " + why);
    }
    const bool bothMissing =
        key.problem == FileProblem::kMissing && certificate.problem == FileProblem::kMissing;
    TlsIdentity identity{key.text, certificate.text};
    if (!bothMissing && key.problem == FileProblem::kNone &&
        certificate.problem == FileProblem::kNone && IsUsableTlsIdentity(identity)) {
        return WithIdentity(identity);
    }
    if (!bothMissing) {
        // Whatever of the old identity is there is kept aside; a client that pinned it will
        // refuse the new one, which is what a changed identity must cause.
        for (const std::string& path : {keyPath, certificatePath}) {
            const FileProblem problem = path == keyPath ? key.problem : certificate.problem;
            if (problem != FileProblem::kMissing) SetAsideSettingsFile(path, FileProblem::kDamaged);
        }
        note =
            "The server's key or certificate was damaged (kept as .bad); a new identity was "
            "made.";
    }
    if (!MakeTlsIdentity(identity)) {
        note = "Encryption is off: no key could be made.";
        return Unavailable("the server has no key");
    }
    if (!SavePem(keyPath, identity.keyPem) || !SavePem(certificatePath, identity.certificatePem)) {
        note = "The server's new identity could not be saved in " + DirectoryOf(keyPath) +
               "; it holds for this run only.";
    }
    return WithIdentity(identity);
}

bool LoadRequireEncryption(CFileSlots& files, std::string& note) {
    note.clear();
    const std::string path = files.PathOf(kRequireEncryptionFileName);
    FileProblem problem = FileProblem::kNone;
    const auto bytes = ReadFileBytes(path, kRequireEncryptionFileSize + 1, &problem);
    if (!bytes) {
        if (problem == FileProblem::kMissing) return false;
        note = "Settings file " + path + " refused (" + FileProblemText(problem) +
               "); encryption is required.";
        return true;
    }
    const bool sized = bytes->totalSize == kRequireEncryptionFileSize;
    const int32_t value = sized ? GetI32(bytes->bytes.data()) : -1;
    if (value == 0 || value == 1) return value == 1;
    SetAsideSettingsFile(path, FileProblem::kDamaged);
    note = "Damaged settings file " + path +
           " set aside; encryption is required until the setting is saved again.";
    return true;
}

bool SaveRequireEncryption(CFileSlots& files, bool required) {
    const std::string path = files.PathOf(kRequireEncryptionFileName);
    uint8_t bytes[kRequireEncryptionFileSize];
    PutI32(bytes, required ? 1 : 0);
    FileProblem problem = FileProblem::kNone;
    const bool saved = WriteFileOwnerOnly(path, bytes, sizeof bytes, &problem);
    if (!saved)
        ReportDiagnostic("config", "cannot save %s: %s", path.c_str(), FileProblemText(problem));
    return saved;
}

std::vector<std::string> CServerEncryptionSetting::Load(bool requiredForRun) {
    std::vector<std::string> texts;
    std::string note;
    const ServerEncryption encryption = LoadServerEncryption(m_rFiles, note);
    if (!note.empty()) texts.push_back(note);
    m_rSession.SetEncryption(encryption.context, encryption.unavailable);
    m_sFingerprint = encryption.fingerprint;
    if (!m_sFingerprint.empty()) {
        texts.push_back("Certificate fingerprint (SHA-256): " + m_sFingerprint);
    }
    m_bRequired = LoadRequireEncryption(m_rFiles, note) || requiredForRun;
    if (!note.empty()) texts.push_back(note);
    m_rSession.SetRequireEncryption(m_bRequired);
    if (m_bRequired) texts.push_back("Encryption required.");
    return texts;
}

void CServerEncryptionSetting::SetRequired(bool required) {
    m_bRequired = required;
    m_rSession.SetRequireEncryption(required);
    SaveRequireEncryption(m_rFiles, required);
}

std::string FingerprintInLines(const std::string& fingerprint) {
    // 8 pairs of two digits and their colons to a line, the break instead of the 8th colon.
    constexpr size_t kLine = 8 * 3;
    std::string shown = fingerprint;
    for (size_t at = kLine - 1; at < shown.size(); at += kLine) {
        if (shown[at] == ':') shown[at] = '\n';
    }
    return shown;
}

}  // namespace lumivo
