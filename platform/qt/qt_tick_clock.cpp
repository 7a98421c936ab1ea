#include "platform/qt/qt_tick_clock.h"
