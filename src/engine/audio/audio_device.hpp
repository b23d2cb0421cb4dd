#pragma once
// The OpenAL Soft output: a real device, or OpenAL Soft's loopback device,
// whose mix is rendered on request into memory. The loopback device serves
// tests (render a mix and measure it) and machines without sound output
// (render as time passes and throw the mix away, so that sounds still play
// out and end). Voices are OpenAL sources; only the audio plugin's systems
// and the sinks touch them.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/assets/handle.hpp"
#include "engine/audio/audio_source.hpp"

namespace engine {

enum class AudioDeviceKind : std::uint8_t {
    Output,    // the machine's sound output
    Loopback,  // mixed into memory on request
    Inert,     // no OpenAL at all: sounds are accepted and end at once
};

class AudioDevice {
public:
    // The default output device; when there is none, a loopback device that
    // the caller advances with the clock (see `is_silent`).
    static std::shared_ptr<AudioDevice> open_output();
    // A loopback device mixing stereo 32-bit float at this rate.
    static std::shared_ptr<AudioDevice> open_loopback(std::uint32_t sample_rate = 44100);

    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    AudioDeviceKind kind() const { return kind_; }
    std::uint32_t sample_rate() const { return sample_rate_; }

    // Makes this device's context the current one (tests may hold several).
    void activate() const;

    // Renders `frames` stereo frames of the mix (left, right interleaved).
    // Only a loopback device renders; the others give silence.
    std::vector<float> render(std::size_t frames);

    // The OpenAL buffer of a sound, made on first use (mono for spatial use).
    std::uint32_t buffer_for(AssetId id, const AudioSource& source, bool mono);

    // Listener placement: position, facing and up in world space, and gain.
    void set_listener(glm::vec3 position, glm::vec3 forward, glm::vec3 up);
    void set_listener_gain(float gain);
    glm::vec3 listener_position() const { return listener_position_; }

private:
    AudioDevice() = default;
    bool create_context(const int* attributes);

    AudioDeviceKind kind_ = AudioDeviceKind::Inert;
    std::uint32_t sample_rate_ = 44100;
    void* device_ = nullptr;          // ALCdevice*
    void* context_ = nullptr;         // ALCcontext*
    void* render_samples_ = nullptr;  // alcRenderSamplesSOFT
    std::map<std::pair<AssetId, bool>, std::uint32_t> buffers_;
    glm::vec3 listener_position_{0.0f};
};

// One playing sound: an OpenAL source with the state its sink shows.
class Voice {
public:
    Voice(std::shared_ptr<AudioDevice> device, std::uint32_t buffer, bool spatial, bool looping);
    ~Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    float volume() const { return volume_; }
    void set_volume(float linear);
    float speed() const { return speed_; }
    void set_speed(float speed);
    void play();
    void pause();
    bool is_paused() const { return paused_; }
    void mute();
    void unmute();
    bool is_muted() const { return muted_; }
    void stop();
    bool empty() const;
    bool is_spatial() const { return spatial_; }

    // Spatial voices: where the sound is, in the mix's space.
    void set_position(glm::vec3 position);
    // Starts a voice created in this frame, unless it is paused.
    void start_if_pending();

private:
    void apply_gain();

    std::shared_ptr<AudioDevice> device_;
    std::uint32_t source_ = 0;
    bool spatial_ = false;
    bool looping_ = false;
    float volume_ = 1.0f;
    float speed_ = 1.0f;
    bool muted_ = false;
    bool paused_ = false;
    bool stopped_ = false;
    bool pending_start_ = true;
};

}  // namespace engine
