#include "server/login_reports.h"

#include "server/server_session.h"

namespace lumivo {

void CLoginReports::Report(const std::string& address, const std::string& reason) {
    const uint32_t now = m_rClock.GetTickCount();
    FlushAt(now);
    if (m_nPeriodStart == 0) {
        m_nPeriodStart = TickWaitStart(now);
        m_nShown = 0;
    }
    if (m_nShown < kReportsPerPeriod) {
        ++m_nShown;
        m_rStatus.ShowNotice("Login refused from " + address + ": " + reason + ".");
        return;
    }
    ++m_nHeldBack;
    if (m_sHeldBackFrom.size() < kMaxCountedAddresses) m_sHeldBackFrom.insert(address);
}

void CLoginReports::Flush() {
    FlushAt(m_rClock.GetTickCount());
}

uint32_t CLoginReports::MsUntilFlush() {
    if (m_nPeriodStart == 0 || m_nHeldBack == 0) return UINT32_MAX;
    const uint32_t since = m_rClock.GetTickCount() - m_nPeriodStart;
    return since > kPeriodMs ? 0 : kPeriodMs + 1 - since;
}

void CLoginReports::FlushAt(uint32_t now) {
    if (m_nPeriodStart == 0 || TickWaitRunning(now, m_nPeriodStart, kPeriodMs)) return;
    m_nPeriodStart = 0;
    if (m_nHeldBack == 0) return;
    std::string from;
    if (m_sHeldBackFrom.size() == 1) {
        from = *m_sHeldBackFrom.begin();
    } else {
        const bool full = m_sHeldBackFrom.size() >= kMaxCountedAddresses;
        from = (full ? "at least " : "") + std::to_string(m_sHeldBackFrom.size()) + " addresses";
    }
    const bool one = m_nHeldBack == 1;
    m_rStatus.ShowNotice("(" + std::to_string(m_nHeldBack) + " more refused login" +
                         (one ? "" : "s") + " from " + from + " not shown.)");
    m_nHeldBack = 0;
    m_sHeldBackFrom.clear();
}

}  // namespace lumivo
