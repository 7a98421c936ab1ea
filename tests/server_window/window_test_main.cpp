// The server window tests run in a private Xvfb with one QApplication for the whole program;
// listing the tests (at build time) needs neither.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

#include "tests/support/xvfb_server.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    lumivo::testing_support::XvfbServer xvfb("1280x1024x24");
    if (!xvfb.Started()) {
        std::fprintf(stderr, "Xvfb did not start: %s\n", xvfb.Log().c_str());
        return 1;
    }
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
