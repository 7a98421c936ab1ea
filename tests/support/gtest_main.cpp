// Main of the Windows test programs: Google Test's own main, ended through EndProcess so that
// the exit under Wine cannot crash after the tests have passed.
#include <gtest/gtest.h>

#include "tests/support/process_end.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    lumivo::testing_support::EndProcess(RUN_ALL_TESTS());
}
