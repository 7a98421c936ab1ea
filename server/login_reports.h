// Reports of refused logins on the server's status output, held within a budget so that a flood
// of connections cannot fill a log: at most kReportsPerPeriod reports in each period that
// starts with a report; the refusals beyond them are counted and told in one summary line when
// the period has ended.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "platform/tick_clock.h"

namespace lumivo {

class IStatusOutput;

class CLoginReports {
  public:
    // Room for a lockout's story (its failures and a refusal while it holds) in one period.
    static constexpr int kReportsPerPeriod = 10;
    static constexpr uint32_t kPeriodMs = 60000;
    // Distinct addresses the summary counts; beyond them it says "at least".
    static constexpr size_t kMaxCountedAddresses = 256;

    // Both must outlive the reports.
    CLoginReports(ITickClock& clock, IStatusOutput& status) : m_rClock(clock), m_rStatus(status) {}

    // Reports "Login refused from ADDRESS: REASON." as a notice, or counts it when the period's
    // budget is spent. reason is a lower-case phrase without the full stop.
    void Report(const std::string& address, const std::string& reason);
    // Tells the refusals held back once their period has ended; call it on every timer tick.
    void Flush();
    // Milliseconds from now until Flush has refusals to tell; UINT32_MAX when none are held.
    [[nodiscard]] uint32_t MsUntilFlush();

  private:
    void FlushAt(uint32_t now);

    ITickClock& m_rClock;
    IStatusOutput& m_rStatus;
    uint32_t m_nPeriodStart = 0;  // tick wait start of the period, 0 when none runs
    int m_nShown = 0;             // reports shown in the period
    int m_nHeldBack = 0;          // refusals counted instead
    std::set<std::string> m_sHeldBackFrom;
};

}  // namespace lumivo
