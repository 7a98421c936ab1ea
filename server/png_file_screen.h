// A PNG file served as the screen: the headless server's stand-in for a desktop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/screen_source.h"
#include "platform/tick_clock.h"

namespace lumivo {

// Serves the picture in a PNG file as the screen and reloads it whenever the file changes. The
// file's modification time and size are checked on GetScreenSize and CopyRect, at most once per
// check interval. Any PNG that libpng reads is accepted (palette, grey, 16-bit and alpha are
// brought to 8-bit RGB); pictures wider or taller than the side limit, or of more pixels than the
// pixel limit (an 8192 x 8192 screen), are refused from their header, before anything of their
// size is allocated.
//
// Its change reports say the whole screen after every successful (re)load and nothing otherwise;
// "unknown" while no picture is loaded.
//
// Reports through the status callback "Screen file FILE loaded (W x H)." after every successful
// (re)load and "Cannot read screen file FILE: REASON." once for each distinct failure. A failed
// reload keeps the last good picture; before the first good load there is no screen.
class CPngFileScreen : public IScreenSource {
  public:
    using StatusCallback = std::function<void(const std::string&)>;
    static constexpr int kMaxSide = 16384;
    static constexpr int64_t kMaxPixels = int64_t{8192} * 8192;
    static constexpr uint32_t kCheckIntervalMs = 250;

    // clock: the tick clock that paces the checks; null uses a steady clock of its own. The file
    // is first read on the first GetScreenSize or CopyRect.
    CPngFileScreen(std::string path, StatusCallback status, ITickClock* clock = nullptr);

    bool GetScreenSize(int& width, int& height) override;
    bool CopyRect(int x, int y, int width, int height, uint8_t* dst) override;
    bool CopyRectTo(int x, int y, const PixelView& dst) override;
    // Checks the file when due, like the two above, so that a reload is seen on a static screen.
    void TakeChanges(ScreenChanges& changes) override;
    // 0 while a reload waits to be reported (or no picture is loaded), otherwise the time until
    // the next check of the file.
    uint32_t MsUntilChangeReport() override;

    // Checks the file at once, whatever the interval; true when a picture is loaded.
    bool CheckNow();

  private:
    struct FileStamp {
        int64_t modified = 0;
        uintmax_t size = 0;
        bool operator==(const FileStamp&) const = default;
    };

    void CheckIfDue();
    void Load(const FileStamp& stamp);
    void ReportFailure(const std::string& reason);
    uint32_t Now();

    std::string m_sPath;
    StatusCallback m_fnStatus;
    ITickClock* m_pClock;
    int64_t m_nClockStart;  // steady-clock start, used without a tick clock
    bool m_bChecked = false;
    uint32_t m_nLastCheck = 0;
    bool m_bHaveStamp = false;
    FileStamp m_stamp;  // of the file last tried, loaded or not
    std::string m_sLastFailure;
    int m_nWidth = 0;
    int m_nHeight = 0;
    std::unique_ptr<uint8_t[]> m_pPixels;  // top-down blue-green-red, rows packed
    bool m_bReloaded = false;              // a picture was loaded since the last TakeChanges
};

}  // namespace lumivo
