// Writes the back buffer as a picture a person can look at: an 8-bit RGB PNG, upright (the
// bottom-up memory rows reversed) and in true colours (blue-green-red bytes as red, green,
// blue).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumivo {

// The PNG stream of a width x height back buffer (layout of platform/back_buffer.h); empty on
// failure.
[[nodiscard]] std::vector<uint8_t> EncodeSnapshotPng(const uint8_t* pixels, int32_t width,
                                                     int32_t height);

// Writes the snapshot to path atomically: into path + ".tmp" first, then renamed over path,
// so that a reader never sees a half-written file. False on any failure.
bool WriteSnapshotPng(const uint8_t* pixels, int32_t width, int32_t height,
                      const std::string& path);

}  // namespace lumivo
