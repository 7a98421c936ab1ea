#include "server/server_imaging.h"

#include "server/screen_preview.h"

namespace lumivo {

CServerImaging::CServerImaging(IScreenSource& screen, IInputInjector& injector,
                               const ServerConfig& config, ITickClock& clock,
                               IPumpObserver& observer)
    : m_rScreen(screen),
      m_rConfig(config),
      m_rClock(clock),
      m_rObserver(observer),
      m_grid(screen, config),
      m_input(injector) {}

void CServerImaging::AttachSession(CServerSession& session) {
    if (m_pSession != nullptr) return;
    m_pSession = &session;
    m_pPump = std::make_unique<CFramePump>(m_grid, session, m_rConfig, m_rClock, m_rObserver);
}

void CServerImaging::ResetFramePump() {
    if (m_pPump) m_pPump->ResetFramePump();
}

CServerImaging::~CServerImaging() {
    m_rScreen.SetChangeWake({});
}

void CServerImaging::FramePumpTimerProc() {
    if (m_pPump) m_pPump->FramePumpTimerProc();
}

bool CServerImaging::GetScreenSize(int& width, int& height) {
    return m_rScreen.GetScreenSize(width, height);
}

int32_t CServerImaging::GetEffectiveBlockSize() {
    // From the screen as it is now, as the next setup (in the first frame after the login
    // this reply belongs to) will see it.
    int width = 0;
    int height = 0;
    if (!m_rScreen.GetScreenSize(width, height) || width < 1 || height < 1) {
        return m_rConfig.blockSize;
    }
    return EffectiveBlockSize(width, height, m_rConfig.blockSize);
}

void CServerImaging::ApplyVerifyBlocks(const uint8_t* list, int32_t length) {
    m_grid.ApplyVerifyBlocks(list, length);
    if (m_pPump) m_pPump->NoteBlocksDue();
}

uint32_t CServerImaging::MsUntilDue() {
    return m_pPump ? m_pPump->MsUntilDue() : CFramePump::kNothingDue;
}

void CServerImaging::SetWakeCallback(std::function<void()> wake) {
    m_rScreen.SetChangeWake(std::move(wake));
}

void CServerImaging::SendScreenPreview() {
    if (m_pSession != nullptr) {
        lumivo::SendScreenPreview(m_grid, *m_pSession, m_rConfig, m_previewScaler);
    }
}

void CServerImaging::InjectMouse(const MouseInput& record) {
    m_input.InjectMouse(record, m_grid.ScreenWidth(), m_grid.ScreenHeight());
}

}  // namespace lumivo
