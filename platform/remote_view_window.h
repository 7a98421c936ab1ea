// The window that runs the client's remote view modally.
#pragma once

namespace lumivo {

class IRemoteViewWindow {
  public:
    virtual ~IRemoteViewWindow() = default;
    // Ends the view's modal run exactly as its OK button does. The run returns once the
    // current handler has finished; calling it again before then is harmless.
    virtual void EndView() = 0;
};

}  // namespace lumivo
