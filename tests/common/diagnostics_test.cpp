#include "common/diagnostics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/debug_check.h"
#include "common/printable_line.h"

namespace lumivo {
namespace {

TEST(PrintableLineTest, EveryByteThatCouldBreakTheLineBecomesAQuestionMark) {
    const struct {
        std::string text;
        std::string shown;
    } kCases[] = {
        {"Listening.", "Listening."},
        {"", ""},
        {"two\nlines", "two?lines"},
        {"back\rover", "back?over"},
        {"\x1b[2Jcleared", "?[2Jcleared"},
        {"tab\there", "tab?here"},
        {"del\x7f", "del?"},
        {"caf\xc3\xa9", "caf??"},
        {std::string("nul\0byte", 8), "nul?byte"},
        {"\xff\x80 ~", "?? ~"},
    };
    for (const auto& c : kCases) EXPECT_EQ(PrintableLine(c.text), c.shown) << c.text;
}

// Reads what was written to a temporary file.
std::string Contents(std::FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

TEST(DiagnosticsTest, WritesOneMarkedLinePerReportOnlyWhileSwitchedOn) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    SetDiagnosticsOutput(out);
    EXPECT_TRUE(DiagnosticsEnabled());
    ReportDiagnostic("capture", "copy of %ix%i failed", 640, 480);
    ReportDiagnostic("config", "cannot save %s", "a\nforged line\x1b[1m");
    SetDiagnosticsOutput(nullptr);
    EXPECT_FALSE(DiagnosticsEnabled());
    ReportDiagnostic("capture", "not written");
    EXPECT_EQ(Contents(out),
              "lumivo: capture: copy of 640x480 failed\n"
              "lumivo: config: cannot save a?forged line?[1m\n");
    std::fclose(out);
}

TEST(DiagnosticsTest, ALineRepeatedEveryFrameIsWrittenAtPowersOfTen) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    SetDiagnosticsOutput(out);
    for (int i = 0; i < 120; ++i) ReportDiagnostic("capture", "copy failed");
    ReportDiagnostic("encoder", "overflow");
    ReportDiagnostic("capture", "copy failed");
    SetDiagnosticsOutput(nullptr);
    EXPECT_EQ(Contents(out),
              "lumivo: capture: copy failed\n"
              "lumivo: capture: copy failed (10 times in a row)\n"
              "lumivo: capture: copy failed (100 times in a row)\n"
              "lumivo: encoder: overflow\n"
              "lumivo: capture: copy failed\n");
    std::fclose(out);
}

TEST(DebugCheckTest, ConditionIsEvaluatedOnlyWhereChecksAreOn) {
    int evaluations = 0;
    LUMIVO_DCHECK(++evaluations > 0);
    EXPECT_EQ(evaluations, LUMIVO_DCHECK_IS_ON ? 1 : 0);
}

#if LUMIVO_DCHECK_IS_ON
TEST(DebugCheckDeathTest, AFalseConditionStopsTheProgramNamingIt) {
    const int blockCount = 4;
    const int index = 4;
    EXPECT_DEATH(LUMIVO_DCHECK(index < blockCount), "LUMIVO_DCHECK failed: index < blockCount at");
}
#endif

}  // namespace
}  // namespace lumivo
