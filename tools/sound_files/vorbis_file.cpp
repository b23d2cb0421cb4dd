/*
 * Turns mono float samples into a complete Ogg Vorbis stream held in memory. Samples go through
 * the Vorbis analysis state into blocks, blocks become packets, and the Ogg stream gathers packets
 * into pages that are appended to the output. The three header packets must go in before the
 * audio.
 */
#include "vorbis_file.hpp"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>

namespace vorbis_file {

namespace {

// Copies the bytes at once, because the page only points into buffers owned by the Ogg stream,
// which later calls reuse.
void append_page(std::vector<std::uint8_t>& out, const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode(const synth::Samples& samples, float quality,
                                                             std::uint32_t serial) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, synth::SAMPLE_RATE, quality) != 0) {
        vorbis_info_clear(&info);
        return std::unexpected("the Vorbis encoder refused its settings");
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "tellwick sound_files");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, static_cast<int>(serial));

    std::vector<std::uint8_t> out;
    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &header_comment);
    ogg_stream_packetin(&stream, &header_code);
    // Flushing here ends the header pages, since Vorbis requires audio to begin on a fresh page.
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) append_page(out, page);

    constexpr std::size_t CHUNK = 4096;
    std::size_t written = 0;
    bool finished = false;
    while (!finished) {
        // For 10000 samples the passes take 4096, 4096, 1808 and then 0, and the zero pass marks
        // the end.
        const std::size_t count = std::min(CHUNK, samples.size() - written);
        if (count == 0) {
            vorbis_analysis_wrote(&dsp, 0);  // end of stream
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(count));
            for (std::size_t i = 0; i < count; ++i) buffer[0][i] = std::clamp(samples[written + i], -1.0f, 1.0f);
            vorbis_analysis_wrote(&dsp, static_cast<int>(count));
            written += count;
        }
        // One chunk may yield no block or several, so each stage is drained before more samples go
        // in.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    append_page(out, page);
                    if (ogg_page_eos(&page)) finished = true;
                }
            }
        }
        // Stops even if no end-of-stream page came out above; the flush below writes what is still
        // queued.
        if (count == 0) finished = true;
    }
    while (ogg_stream_flush(&stream, &page) != 0) append_page(out, page);

    // The info goes last because the analysis state refers to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

}  // namespace vorbis_file
