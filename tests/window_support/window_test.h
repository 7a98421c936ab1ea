// The fixture of the Win32 window tests: the common controls registered and the socket layer
// started, as the programs' start-up has them.
#pragma once

#include <gtest/gtest.h>

#include "platform/win32/ui/device_shell.h"
#include "platform/win32/winsock_session.h"

namespace lumivo::test {

class WindowTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(InitPlatformControls());
        ASSERT_TRUE(m_winsock.Started());
    }

    WinsockSession m_winsock;
};

}  // namespace lumivo::test
