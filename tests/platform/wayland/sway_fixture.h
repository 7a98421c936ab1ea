// Test support: a headless sway with this process as its Wayland client, terminals started in
// it, and what sway says about its windows.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/wayland/wayland_connection.h"
#include "tests/support/headless_sway.h"

namespace lumivo::testing_support {

// Bounds for a loaded 2-core machine running the sanitizer build; each wait ends at its event.
inline constexpr auto kSwayWait = std::chrono::seconds(30);

class SwayTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sway.Started()) << sway.Log();
        sway.EnterAsClient();
    }

    // Starts a foot terminal with this app id through sway (so that it runs as sway's user and
    // ends with it), in the directory dir (the runtime directory when empty), and waits until
    // sway has mapped its window.
    void StartTerminal(const std::string& appId, const std::string& dir = {}) {
        const std::string where = dir.empty() ? sway.RuntimeDir() : dir;
        ASSERT_FALSE(sway.Message({"exec", "cd '" + where +
                                               "' && LANG=C.UTF-8 PS1='$ ' ENV= exec foot "
                                               "--app-id=" +
                                               appId + " -- /bin/sh"})
                         .empty());
        ASSERT_TRUE(WaitFor([&] { return HasWindow(appId); })) << appId << " never appeared";
    }
    // True when sway's tree holds a window of this app id.
    [[nodiscard]] bool HasWindow(const std::string& appId) const {
        return sway.Message({"-t", "get_tree"}).find("\"app_id\": \"" + appId + "\"") !=
               std::string::npos;
    }
    // The app id of the focused window; empty when none is focused.
    [[nodiscard]] std::string FocusedAppId() const {
        const std::string tree = sway.Message({"-t", "get_tree"});
        // Each node lists "focused" before its "app_id"; the focused window is the node whose
        // "focused": true is followed by an app id before the next node's focus flag.
        const size_t focused = tree.find("\"focused\": true");
        if (focused == std::string::npos) return {};
        const size_t id = tree.find("\"app_id\": \"", focused);
        const size_t next = tree.find("\"focused\":", focused + 1);
        if (id == std::string::npos || (next != std::string::npos && next < id)) return {};
        const size_t start = id + 11;
        return tree.substr(start, tree.find('"', start) - start);
    }
    // Polls until done() holds (true) or the bound passes (false).
    static bool WaitFor(const std::function<bool()>& done,
                        std::chrono::milliseconds bound = kSwayWait) {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Waits for the connection's socket to hold something (or the bound), then reads it.
    static bool WaitForEvents(CWaylandConnection& connection, std::chrono::milliseconds bound) {
        pollfd readable{connection.ConnectionFd(), POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(bound.count())) < 0) return false;
        return connection.ProcessEvents();
    }

    HeadlessSway sway{640, 480};
};

}  // namespace lumivo::testing_support
