// Sound playback through ALSA: a PCM device opened for one stream of
// samples, and the reader of the RIFF/WAVE files that carry them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace os {

struct PcmFormat {
    uint32_t rate = 0;           // frames per second
    uint16_t channels = 0;       // 1 or 2
    uint16_t bitsPerSample = 0;  // 8 (unsigned) or 16 (signed, little-endian)
};

// The format and the sample bytes of a PCM WAVE file held in memory; false
// for anything else (compressed data, a cut chunk, other sample sizes).
bool ParseWaveFile(std::span<const uint8_t> file, PcmFormat* format, std::span<const uint8_t>* samples);

// One playback on a device ("default", "null", "hw:0" ...). Errors are
// ALSA's negative codes.
class PcmPlayback {
public:
    PcmPlayback() = default;
    ~PcmPlayback();  // stops at once
    PcmPlayback(const PcmPlayback&) = delete;
    PcmPlayback& operator=(const PcmPlayback&) = delete;

    int32_t Open(const std::string& device, const PcmFormat& format);
    // Hands all the samples to the device (whole frames only).
    int32_t Write(std::span<const uint8_t> samples);
    // Waits until the device has played what it was given.
    int32_t Drain();
    void Close();
    bool IsOpen() const { return fPcm != nullptr; }

private:
    void* fPcm = nullptr;  // snd_pcm_t*
    uint32_t fFrameBytes = 0;
};

}  // namespace os
