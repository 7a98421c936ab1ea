#include "server/phone_address.h"

namespace lumivo {

std::vector<std::string> PageAddresses(const std::vector<std::string>& addresses, int32_t port) {
    std::vector<std::string> out;
    out.reserve(addresses.size());
    for (const std::string& address : addresses) {
        out.push_back("http://" + address + ":" + std::to_string(port) + "/");
    }
    return out;
}

std::string PhoneAddressLine(const std::vector<std::string>& addresses, int32_t port) {
    const std::vector<std::string> pages = PageAddresses(addresses, port);
    if (pages.empty()) return {};
    std::string line = "Open " + pages[0];
    for (size_t i = 1; i < pages.size(); ++i) line += " or " + pages[i];
    return line + " in a phone's browser.";
}

std::string PhoneAddressLabel(const std::vector<std::string>& addresses, int32_t port) {
    const std::vector<std::string> pages = PageAddresses(addresses, port);
    if (pages.empty()) return "Phone: no network address found";
    std::string label = "Phone: " + pages[0];
    if (pages.size() > 1) label += " (+" + std::to_string(pages.size() - 1) + " more)";
    return label;
}

}  // namespace lumivo
