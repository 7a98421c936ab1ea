#include "client/emulated_screen.h"

#include "client/lumivo_client.h"

namespace lumivo {

void TurnDevice(CLumivoClient& client, CEmulatedDeviceScreen& screen, bool portrait) {
    screen.SetPortrait(portrait);
    client.View().OnSize();
}

}  // namespace lumivo
