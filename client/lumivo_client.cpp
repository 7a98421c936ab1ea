#include "client/lumivo_client.h"

namespace lumivo {

CLumivoClient::CLumivoClient(const ClientPlatform& platform, std::string configDirectory)
    : m_platform(platform),
      m_sConfigDirectory(std::move(configDirectory)),
      m_config(MakeDefaultClientConfig()),
      m_session(*this),
      m_view(*this) {}

bool CLumivoClient::StartUp() {
    if (!m_session.SetNetworkReady()) return false;
    const std::string note = LoadClientConfig(m_config, m_sConfigDirectory);
    if (!note.empty()) m_platform.messages.ShowMessage(note);
    return true;
}

void CLumivoClient::ShutDown() {
    m_session.Disconnect();
    m_view.FreeBackBuffer();
    SaveConfig();
}

void CLumivoClient::SaveConfig() {
    SaveClientConfig(m_config, m_sConfigDirectory);
}

void CLumivoClient::ViewSizeForOrientation(int32_t& width, int32_t& height) {
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    m_platform.screen.GetScreenSize(screenWidth, screenHeight);
    const bool portrait = screenHeight > screenWidth;
    width = portrait ? kPortraitViewWidth : kLandscapeViewWidth;
    height = portrait ? kPortraitViewHeight : kLandscapeViewHeight;
}

void CLumivoClient::ResetViewForOrientation() {
    ViewState& view = m_state.view;
    view.regionX = 0;
    view.regionY = 0;
    ViewSizeForOrientation(view.viewWidth, view.viewHeight);
    view.regionWidth = view.viewWidth;
    view.regionHeight = view.viewHeight;
}

}  // namespace lumivo
