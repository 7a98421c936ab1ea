// Test support: a small Wayland compositor on a thread of its own that offers shared memory, one
// output of a fixed size and the screen copy manager. Each copy fills the buffer with a picture
// of the copy's number and answers as the test set it: a refusal, rows stored bottom-up, or the
// damage box it names.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace lumivo::testing_support {

class FakeCompositor {
  public:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    // Listens on socketName in runtimeDir (which must exist) and serves until destroyed.
    FakeCompositor(const std::string& runtimeDir, const std::string& socketName);
    ~FakeCompositor();
    FakeCompositor(const FakeCompositor&) = delete;
    FakeCompositor& operator=(const FakeCompositor&) = delete;

    [[nodiscard]] bool Started() const { return m_bStarted; }

    // The pixel (x, y) of the picture that copy number n (from 1) holds, as 0x00RRGGBB.
    static uint32_t PixelOf(int n, int x, int y) {
        return (static_cast<uint32_t>(x * 4) << 16) | (static_cast<uint32_t>(y * 5) << 8) |
               static_cast<uint32_t>(n * 10 & 0xff);
    }

    // How the next copies are answered; read by the compositor's thread.
    std::atomic<int> refuseNext{0};     // this many copies are refused
    std::atomic<bool> bottomUp{false};  // rows stored bottom-up, and said so
    std::atomic<int> damageX{0};        // the damage box each copy with damage reports
    std::atomic<int> damageY{0};
    std::atomic<int> damageWidth{kWidth};
    std::atomic<int> damageHeight{kHeight};
    std::atomic<int> copies{0};  // copies answered with a picture

  private:
    struct State;
    void Run();

    std::unique_ptr<State> m_pState;
    std::thread m_thread;
    std::atomic<bool> m_bStop{false};
    bool m_bStarted = false;
};

}  // namespace lumivo::testing_support
