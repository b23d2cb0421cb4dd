/*
 * Turns Ogg Vorbis bytes held in memory into interleaved 16-bit samples through libvorbisfile. The
 * full and the prefix decode share one loop and differ just in their frame limit. Open and read
 * failures come back as text, and mixing down to mono is a separate step on decoded samples.
 */
#include "engine/audio/audio_source.hpp"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace engine {

namespace {

// libvorbisfile reads through callbacks; this one walks a span.
struct MemoryStream {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

// Hands out whole items, as fread does: with size 4 and 10 bytes left, 8 are copied and 2 is
// returned. The position never passes the end, so the subtraction cannot wrap.
std::size_t read_memory(void* out, std::size_t size, std::size_t count, void* source) {
    auto& stream = *static_cast<MemoryStream*>(source);
    if (size == 0) return 0;
    std::size_t wanted = size * count;
    std::size_t left = stream.bytes.size() - stream.position;
    std::size_t taken = std::min(wanted, left) / size * size;
    std::memcpy(out, stream.bytes.data() + stream.position, taken);
    stream.position += taken;
    return taken / size;
}

// A target outside the span returns -1 and leaves the position alone; the end itself is allowed.
int seek_memory(void* source, ogg_int64_t offset, int whence) {
    auto& stream = *static_cast<MemoryStream*>(source);
    ogg_int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(stream.position);
    if (whence == SEEK_END) base = static_cast<ogg_int64_t>(stream.bytes.size());
    ogg_int64_t target = base + offset;
    if (target < 0 || target > static_cast<ogg_int64_t>(stream.bytes.size())) return -1;
    stream.position = static_cast<std::size_t>(target);
    return 0;
}

long tell_memory(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->position); }

std::string vorbis_error_text(int code) {
    switch (code) {
        case OV_ENOTVORBIS: return "not Ogg Vorbis data";
        case OV_EBADHEADER: return "invalid Vorbis header";
        case OV_EVERSION: return "unsupported Vorbis version";
        case OV_EREAD: return "read error";
        case OV_EFAULT: return "decoder fault";
        default: return "Vorbis decoding failed (" + std::to_string(code) + ")";
    }
}

std::expected<DecodedAudio, std::string> decode(std::span<const std::uint8_t> bytes, std::size_t max_frames) {
    MemoryStream stream{bytes, 0};
    // No close callback: the stream borrows the caller's bytes and has nothing to release.
    ov_callbacks callbacks{read_memory, seek_memory, nullptr, tell_memory};
    OggVorbis_File file;
    if (int opened = ov_open_callbacks(&stream, &file, nullptr, 0, callbacks); opened != 0)
        return std::unexpected(vorbis_error_text(opened));

    const vorbis_info* info = ov_info(&file, -1);
    DecodedAudio out;
    out.channels = static_cast<std::uint32_t>(info->channels);
    out.sample_rate = static_cast<std::uint32_t>(info->rate);
    // Counts samples of all channels, so 100 stereo frames give 200. The unlimited value skips the
    // product, which would wrap.
    const std::size_t max_samples =
        max_frames == std::numeric_limits<std::size_t>::max() ? max_frames : max_frames * out.channels;

    char chunk[8192];
    int section = 0;
    while (out.samples.size() < max_samples) {
        // Asks for little-endian, 16-bit, signed samples. The result counts bytes over all
        // channels: 4096 bytes are 2048 samples, or 1024 stereo frames.
        long got = ov_read(&file, chunk, sizeof chunk, 0, 2, 1, &section);
        if (got == 0) break;
        if (got == OV_HOLE) continue;  // a gap in the stream: decoding goes on after it
        if (got < 0) {
            ov_clear(&file);
            return std::unexpected(vorbis_error_text(static_cast<int>(got)));
        }
        std::size_t count = static_cast<std::size_t>(got) / 2;
        std::size_t start = out.samples.size();
        out.samples.resize(start + count);
        std::memcpy(out.samples.data() + start, chunk, count * 2);
    }
    // The last chunk may overshoot the limit, which is a multiple of the channel count, so the cut
    // leaves whole frames.
    if (out.samples.size() > max_samples) out.samples.resize(max_samples);
    ov_clear(&file);
    return out;
}

}  // namespace

DecodedAudio DecodedAudio::to_mono() const {
    if (channels <= 1) return *this;
    DecodedAudio mono{1, sample_rate, {}};
    mono.samples.resize(frame_count());
    for (std::size_t frame = 0; frame < mono.samples.size(); ++frame) {
        int sum = 0;
        for (std::uint32_t c = 0; c < channels; ++c) sum += samples[frame * channels + c];
        // The cast keeps the division signed; an unsigned divisor would turn a negative sum into a
        // huge number.
        mono.samples[frame] = static_cast<std::int16_t>(sum / static_cast<int>(channels));
    }
    return mono;
}

std::expected<DecodedAudio, std::string> decode_ogg_vorbis(std::span<const std::uint8_t> bytes) {
    return decode(bytes, std::numeric_limits<std::size_t>::max());
}

std::expected<DecodedAudio, std::string> decode_ogg_vorbis_prefix(std::span<const std::uint8_t> bytes,
                                                                  std::size_t frames) {
    return decode(bytes, frames);
}

std::expected<AudioSource, std::string> AudioSource::from_ogg_vorbis(std::vector<std::uint8_t> bytes) {
    auto decoded = decode_ogg_vorbis(bytes);
    if (!decoded) return std::unexpected(decoded.error());
    // The bytes move only now, after decoding has read them.
    return AudioSource{std::move(bytes), std::move(*decoded)};
}

}  // namespace engine
