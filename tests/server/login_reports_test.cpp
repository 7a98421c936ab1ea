// The budget of refused-login reports on a manual clock: the first reports of a period come as
// they happen, the rest as one summary once the period is over.
#include "server/login_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/manual_clock.h"
#include "server/server_session.h"

namespace lumivo {
namespace {

class NoticeRecorder : public IStatusOutput {
  public:
    void SetStatusText(const std::string& text) override { texts.push_back(text); }
    void ShowNotice(const std::string& text) override { notices.push_back(text); }
    std::vector<std::string> texts;
    std::vector<std::string> notices;
};

class LoginReportsTest : public testing::Test {
  protected:
    void Refuse(int times, const std::string& address) {
        for (int i = 0; i < times; ++i) reports.Report(address, "invalid password");
    }

    ManualClock clock{0xFFFFF000u};  // the period wraps the clock
    NoticeRecorder status;
    CLoginReports reports{clock, status};
};

TEST_F(LoginReportsTest, AFloodShowsItsFirstReportsAndOneSummaryPerPeriod) {
    Refuse(CLoginReports::kReportsPerPeriod, "192.0.2.7");
    ASSERT_EQ(status.notices.size(), static_cast<size_t>(CLoginReports::kReportsPerPeriod));
    EXPECT_EQ(status.notices[0], "Login refused from 192.0.2.7: invalid password.");
    Refuse(30, "192.0.2.7");
    clock.Advance(CLoginReports::kPeriodMs);
    reports.Flush();
    EXPECT_EQ(status.notices.size(), static_cast<size_t>(CLoginReports::kReportsPerPeriod))
        << "the summary waits for the end of the period";
    clock.Advance(1);
    reports.Flush();
    ASSERT_EQ(status.notices.size(), CLoginReports::kReportsPerPeriod + 1u);
    EXPECT_EQ(status.notices.back(), "(30 more refused logins from 192.0.2.7 not shown.)");
    reports.Flush();
    EXPECT_EQ(status.notices.size(), CLoginReports::kReportsPerPeriod + 1u);
    EXPECT_TRUE(status.texts.empty()) << "reports never replace the status text";

    // The next period starts with the next refusal and has its own budget.
    clock.Advance(CLoginReports::kPeriodMs * 5);
    Refuse(CLoginReports::kReportsPerPeriod + 1, "198.51.100.1");
    reports.Flush();
    EXPECT_EQ(status.notices.size(), 2u * CLoginReports::kReportsPerPeriod + 1u);
    clock.Advance(CLoginReports::kPeriodMs + 1);
    Refuse(1, "198.51.100.2");  // a refusal after the period tells the summary first
    ASSERT_EQ(status.notices.size(), 2u * CLoginReports::kReportsPerPeriod + 3u);
    EXPECT_EQ(status.notices[status.notices.size() - 2],
              "(1 more refused login from 198.51.100.1 not shown.)");
    EXPECT_EQ(status.notices.back(), "Login refused from 198.51.100.2: invalid password.");
}

TEST_F(LoginReportsTest, TheSummaryCountsAddressesWithinABound) {
    struct Case {
        size_t addresses;
        const char* summary;
    } cases[] = {
        {3, "(6 more refused logins from 3 addresses not shown.)"},
        {CLoginReports::kMaxCountedAddresses + 40,
         "(592 more refused logins from at least 256 "
         "addresses not shown.)"},
    };
    for (const Case& c : cases) {
        Refuse(CLoginReports::kReportsPerPeriod, "203.0.113.250");
        for (size_t i = 0; i < c.addresses; ++i) Refuse(2, "10.0." + std::to_string(i));
        clock.Advance(CLoginReports::kPeriodMs + 1);
        reports.Flush();
        EXPECT_EQ(status.notices.back(), c.summary);
    }
}

}  // namespace
}  // namespace lumivo
