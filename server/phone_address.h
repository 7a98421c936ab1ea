// What the server says about where a phone's browser finds it: the page's address at each of
// the machine's reachable addresses (ISocketFactory::ReachableAddresses) and the server's port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumivo {

// "http://192.168.1.5:21920/" for each address.
[[nodiscard]] std::vector<std::string> PageAddresses(const std::vector<std::string>& addresses,
                                                     int32_t port);

// The line a server without a window prints: "Open http://192.168.1.5:21920/ in a phone's
// browser." (several addresses joined with "or"); empty when there is none.
[[nodiscard]] std::string PhoneAddressLine(const std::vector<std::string>& addresses, int32_t port);

// The window's short line: "Phone: http://192.168.1.5:21920/" with the first address (and how
// many more there are), or that no address for a phone is known.
[[nodiscard]] std::string PhoneAddressLabel(const std::vector<std::string>& addresses,
                                            int32_t port);

}  // namespace lumivo
