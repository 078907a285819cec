// ALSA playback and the WAVE reader.
#include "platform/os/Sound.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>

namespace os {

namespace {

// Reads PCM WAVE data from memory and plays samples through ALSA. ParseWaveFile walks the chunks
// and yields a format and a view into the caller's buffer, so that buffer must outlive the
// samples. PcmPlayback::Open takes the format and works out the frame size by which Write counts;
// Drain then waits for the sound to end, while Close cuts it off.
uint32_t WaveLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t WaveLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

snd_pcm_t* AsPcm(void* p) { return static_cast<snd_pcm_t*>(p); }

// Half a second of buffer: long enough not to starve, short enough to stop.
constexpr unsigned kLatencyMicroseconds = 500000;

}  // namespace

bool ParseWaveFile(std::span<const uint8_t> file, PcmFormat* format, std::span<const uint8_t>* samples) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    size_t p = 12;
    while (p + 8 <= file.size()) {
        const uint8_t* chunk = file.data() + p;
        const uint64_t size = WaveLE32(chunk + 4);
        // The loop condition guarantees p + 8 <= file.size(), so the subtraction cannot wrap. A
        // chunk that claims more bytes than remain fails the whole file.
        if (size > file.size() - p - 8) return false;
        if (!std::memcmp(chunk, "fmt ", 4)) {
            if (size < 16 || WaveLE16(chunk + 8) != 1) return false;  // PCM only
            // The fields are stored before they are checked, so *format may have changed even when
            // the answer is false.
            format->channels = WaveLE16(chunk + 10);
            format->rate = WaveLE32(chunk + 12);
            format->bitsPerSample = WaveLE16(chunk + 22);
            if (format->channels < 1 || format->channels > 2 || format->rate == 0 ||
                (format->bitsPerSample != 8 && format->bitsPerSample != 16))
                return false;
            haveFormat = true;
        } else if (!std::memcmp(chunk, "data", 4)) {
            if (!haveFormat) return false;
            *samples = file.subspan(p + 8, size_t(size));
            return true;
        }
        // An odd chunk is followed by a pad byte that its size leaves out: a chunk of 5 bytes
        // advances p by 8 + 5 + 1 = 14.
        p += 8 + size + (size & 1);  // chunks keep even offsets
    }
    return false;
}

PcmPlayback::~PcmPlayback() { Close(); }

int32_t PcmPlayback::Open(const std::string& device, const PcmFormat& format) {
    Close();
    if (format.rate == 0 || format.channels == 0 || (format.bitsPerSample != 8 && format.bitsPerSample != 16))
        return -EINVAL;
    snd_pcm_t* pcm = nullptr;
    int e = snd_pcm_open(&pcm, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (e < 0) return e;
    const snd_pcm_format_t sampleFormat = format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    e = snd_pcm_set_params(pcm, sampleFormat, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels, format.rate, 1,
                           kLatencyMicroseconds);
    if (e < 0) {
        snd_pcm_close(pcm);
        return e;
    }
    fPcm = pcm;
    // 16-bit stereo gives 2 * 2 = 4 bytes a frame. Write divides by this, so it is set before the
    // first Write can pass its fPcm check.
    fFrameBytes = uint32_t(format.channels) * (format.bitsPerSample / 8);
    return 0;
}

int32_t PcmPlayback::Write(std::span<const uint8_t> samples) {
    if (!fPcm) return -EBADF;
    snd_pcm_uframes_t left = samples.size() / fFrameBytes;
    const uint8_t* data = samples.data();
    while (left > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(AsPcm(fPcm), data, left);
        // After an underrun or a suspend, recover prepares the device again and returns 0, so
        // nothing is subtracted and the same data is offered once more.
        if (n < 0) n = snd_pcm_recover(AsPcm(fPcm), int(n), 1);
        if (n < 0) return int32_t(n);
        left -= snd_pcm_uframes_t(n);
        data += size_t(n) * fFrameBytes;
    }
    return 0;
}

int32_t PcmPlayback::Drain() { return fPcm ? snd_pcm_drain(AsPcm(fPcm)) : -EBADF; }

void PcmPlayback::Close() {
    if (!fPcm) return;
    // Drop discards what is still queued; call Drain first to hear the end.
    snd_pcm_drop(AsPcm(fPcm));
    snd_pcm_close(AsPcm(fPcm));
    fPcm = nullptr;
}

}  // namespace os
