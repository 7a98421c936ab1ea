// What the frame pump tells about its work, for whoever shows it (the server window's data-rate
// box). The pump only reports; it never asks its observer anything, so it knows no window.
#pragma once

#include <cstdint>

namespace lumivo {

class IPumpObserver {
  public:
    virtual ~IPumpObserver() = default;
    // Once per data-rate period, from the first tick on: the bytes sent to the client since the
    // last report.
    virtual void OnDataRate(int64_t bytesSent) = 0;
    // Whether the reports are shown now; while they are not, the pump wakes for none of them
    // and makes the next one when it runs for other work.
    [[nodiscard]] virtual bool ShowsDataRate() { return false; }
};

// The observer of a server without a window (headless): the reports go nowhere.
class CNoPumpReports final : public IPumpObserver {
  public:
    void OnDataRate(int64_t /*bytesSent*/) override {}
};

}  // namespace lumivo
