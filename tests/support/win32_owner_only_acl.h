// Reading back a file's access list on Windows: whether only the process's user may open it.
//
// Windows keeps the list a file was made with. Wine keeps no list of its own for a file (where
// it cannot store one beside the file, as here): it turns the list into the Unix mode bits, the
// user's entry into the owner's and group's bits, and reads the list back from those bits. So
// under Wine only what the bits can say is checked: the user has full access, and no entry
// lets everyone, the machine's users or any signed-in account in.
#pragma once

#include <windows.h>
// The Windows header above comes first: these need its types.
#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace lumivo::testing_support {

inline bool RunningUnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

inline std::string SidText(PSID sid) {
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "?";
    std::string result = text;
    LocalFree(text);
    return result;
}

inline std::string ProcessUserSidText() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "";
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size > 0 ? size : 1);
    std::string result;
    if (GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
        result = SidText(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
    }
    CloseHandle(token);
    return result;
}

// "" when only the process's user may open path (see above for what Wine can tell);
// otherwise what differs, with the entries found.
inline std::string OwnerOnlyAclProblem(const std::string& path) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
        return "no security information";
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    const std::string user = ProcessUserSidText();
    // Everyone, Users, Authenticated Users, Anonymous.
    const std::vector<std::string> others = {"S-1-1-0", "S-1-5-32-545", "S-1-5-11", "S-1-5-7"};
    std::string problem;
    std::string entries;
    bool userHasAll = false;
    const int count = dacl != nullptr ? dacl->AceCount : 0;
    for (int i = 0; i < count; ++i) {
        void* ace = nullptr;
        if (!GetAce(dacl, static_cast<DWORD>(i), &ace)) continue;
        const auto* entry = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        const std::string sid = SidText(const_cast<DWORD*>(&entry->SidStart));
        const bool allows = entry->Header.AceType == ACCESS_ALLOWED_ACE_TYPE;
        entries += std::string(allows ? " allow " : " other ") + sid;
        if (!allows) continue;
        if (sid == user && (entry->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS) userHasAll = true;
        for (const std::string& other : others) {
            if (sid == other) problem = "an entry lets " + sid + " in";
        }
    }
    if (dacl == nullptr) {
        problem = "no access list: everyone may open it";
    } else if (!userHasAll && problem.empty()) {
        problem = "the user " + user + " lacks full access";
    } else if (problem.empty() && !RunningUnderWine()) {
        if (count != 1) problem = std::to_string(count) + " entries";
        if ((control & SE_DACL_PROTECTED) == 0) problem = "the list takes the directory's entries";
    }
    LocalFree(descriptor);
    return problem.empty() ? "" : problem + " (entries:" + entries + ")";
}

}  // namespace lumivo::testing_support
