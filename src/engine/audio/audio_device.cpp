/*
 * Plays sounds through OpenAL Soft and degrades step by step: a real output, then a loopback
 * device, then an inert object on which calls do nothing audible. The device owns the context and
 * a cache of sound buffers, while each voice owns one source and a share of the device, so the
 * device outlives its voices. OpenAL works on whichever context is current, so methods activate
 * their own before calling it. A voice begins pending and makes no sound until start_if_pending
 * runs.
 */
#include "engine/audio/audio_device.hpp"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <algorithm>

namespace engine {

namespace {

ALCdevice* as_device(void* device) { return static_cast<ALCdevice*>(device); }
ALCcontext* as_context(void* context) { return static_cast<ALCcontext*>(context); }

}  // namespace

// The result is not null even without sound hardware, because open_loopback returns a device on
// each of its paths. Callers tell the cases apart by kind.
std::shared_ptr<AudioDevice> AudioDevice::open_output() {
    std::shared_ptr<AudioDevice> device(new AudioDevice());
    if (ALCdevice* output = alcOpenDevice(nullptr)) {
        device->device_ = output;
        device->kind_ = AudioDeviceKind::Output;
        if (device->create_context(nullptr)) return device;
        alcCloseDevice(output);
        // Cleared because the destructor of this discarded object would otherwise close the device
        // a second time.
        device->device_ = nullptr;
    }
    return open_loopback();
}

std::shared_ptr<AudioDevice> AudioDevice::open_loopback(std::uint32_t sample_rate) {
    std::shared_ptr<AudioDevice> device(new AudioDevice());
    device->sample_rate_ = sample_rate;
    // A missing extension, missing functions or a failed open each return the object as
    // constructed: kind Inert, without device or context.
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) return device;
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (open == nullptr || render == nullptr) return device;
    ALCdevice* loopback = open(nullptr);
    if (loopback == nullptr) return device;
    device->device_ = loopback;
    device->kind_ = AudioDeviceKind::Loopback;
    device->render_samples_ = reinterpret_cast<void*>(render);
    // Plain stereo panning, no head-related filtering, so levels are predictable.
    const int attributes[] = {ALC_FORMAT_CHANNELS_SOFT,
                              ALC_STEREO_SOFT,
                              ALC_FORMAT_TYPE_SOFT,
                              ALC_FLOAT_SOFT,
                              ALC_FREQUENCY,
                              static_cast<int>(sample_rate),
                              ALC_HRTF_SOFT,
                              ALC_FALSE,
                              ALC_OUTPUT_LIMITER_SOFT,
                              ALC_FALSE,
                              0};
    if (device->create_context(attributes)) return device;
    alcCloseDevice(loopback);
    device->device_ = nullptr;
    // Back to Inert, so render does not call into a closed device.
    device->kind_ = AudioDeviceKind::Inert;
    return device;
}

// Needs device_ to be set; null attributes ask for the defaults. context_ is stored before
// activate, which reads it, and the distance model comes after, since it applies to the current
// context. With OpenAL's default reference distance and rolloff of 1, a mono source 4 units away
// plays at 1 / (1 + (4 - 1)) = 0.25.
bool AudioDevice::create_context(const int* attributes) {
    ALCcontext* context = alcCreateContext(as_device(device_), attributes);
    if (context == nullptr) return false;
    context_ = context;
    activate();
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    return true;
}

// Teardown runs from the inside out: buffers while their context is current, then the context once
// it is no longer current, then the device. Voices hold a shared pointer to the device, so their
// sources are gone by now and no longer hold the buffers.
AudioDevice::~AudioDevice() {
    if (context_ != nullptr) {
        activate();
        for (const auto& [key, buffer] : buffers_) {
            ALuint name = buffer;
            alDeleteBuffers(1, &name);
        }
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(as_context(context_));
    }
    if (device_ != nullptr) alcCloseDevice(as_device(device_));
}

void AudioDevice::activate() const {
    if (context_ != nullptr && alcGetCurrentContext() != as_context(context_))
        alcMakeContextCurrent(as_context(context_));
}

// The result holds two floats a frame, so 441 frames give 882 values, 10 ms at 44100 Hz. Other
// kinds return zeros of the same length.
std::vector<float> AudioDevice::render(std::size_t frames) {
    std::vector<float> mix(frames * 2, 0.0f);
    if (kind_ != AudioDeviceKind::Loopback || frames == 0) return mix;
    activate();
    auto render_samples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(render_samples_);
    render_samples(as_device(device_), mix.data(), static_cast<ALCsizei>(frames));
    return mix;
}

// Returns 0 without a context, which Voice takes as no sound. A stereo sound used both plain and
// spatially gets two buffers, under (id, false) and (id, true). A mono sound needs no folding, so
// both uses share (id, false). Spatial use needs mono because OpenAL does not place stereo buffers
// in space.
std::uint32_t AudioDevice::buffer_for(AssetId id, const AudioSource& source, bool mono) {
    if (context_ == nullptr) return 0;
    const bool needs_mono = mono && source.decoded.channels > 1;
    auto key = std::make_pair(id, needs_mono);
    if (auto found = buffers_.find(key); found != buffers_.end()) return found->second;
    activate();
    DecodedAudio converted;
    const DecodedAudio* audio = &source.decoded;
    // Only mono and stereo are played; more channels are folded to mono.
    if (needs_mono || audio->channels > 2) {
        converted = audio->to_mono();
        audio = &converted;
    }
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    // OpenAL copies the samples, so the converted audio may go when the function returns.
    alBufferData(buffer, audio->channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, audio->samples.data(),
                 static_cast<ALsizei>(audio->samples.size() * sizeof(std::int16_t)),
                 static_cast<ALsizei>(audio->sample_rate));
    buffers_[key] = buffer;
    return buffer;
}

void AudioDevice::set_listener(glm::vec3 position, glm::vec3 forward, glm::vec3 up) {
    // Stored before the context check, so listener_position answers on an inert device too.
    listener_position_ = position;
    if (context_ == nullptr) return;
    activate();
    alListener3f(AL_POSITION, position.x, position.y, position.z);
    // OpenAL expects the facing vector first and the up vector second, in one array of six.
    const ALfloat orientation[] = {forward.x, forward.y, forward.z, up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, orientation);
}

void AudioDevice::set_listener_gain(float gain) {
    if (context_ == nullptr) return;
    activate();
    // OpenAL rejects a negative gain, so it is raised to 0.
    alListenerf(AL_GAIN, std::max(gain, 0.0f));
}

// --- voices -------------------------------------------------------------------

Voice::Voice(std::shared_ptr<AudioDevice> device, std::uint32_t buffer, bool spatial, bool looping)
    : device_(std::move(device)), spatial_(spatial), looping_(looping) {
    // source_ stays 0 here and when no source can be made. The other methods test for that, so
    // such a voice keeps its state but is silent.
    if (device_->kind() == AudioDeviceKind::Inert || buffer == 0) return;
    device_->activate();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) return;
    source_ = source;
    alSourcei(source_, AL_BUFFER, static_cast<ALint>(buffer));
    alSourcei(source_, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    // A plain sound sits on the listener; a spatial one is placed in the world.
    alSourcei(source_, AL_SOURCE_RELATIVE, spatial ? AL_FALSE : AL_TRUE);
    alSource3f(source_, AL_POSITION, 0.0f, 0.0f, 0.0f);
    apply_gain();
}

// device_ is released after this body, so the context still exists while the source is deleted.
Voice::~Voice() {
    if (source_ == 0) return;
    device_->activate();
    ALuint source = source_;
    alSourceStop(source);
    alDeleteSources(1, &source);
}

// Muting leaves volume_ alone, so a volume set while muted is heard after unmute.
void Voice::apply_gain() {
    if (source_ == 0) return;
    device_->activate();
    alSourcef(source_, AL_GAIN, muted_ ? 0.0f : volume_);
}

void Voice::set_volume(float linear) {
    volume_ = std::max(linear, 0.0f);
    apply_gain();
}

void Voice::set_speed(float speed) {
    speed_ = speed;
    if (source_ == 0) return;
    device_->activate();
    // OpenAL refuses a pitch of 0 or less; the slowest it plays is a tiny positive one.
    alSourcef(source_, AL_PITCH, std::max(speed, 1e-3f));
}

// A pending voice changes its flag alone, leaving the first start to start_if_pending. A stopped
// voice does not start again.
void Voice::play() {
    paused_ = false;
    if (pending_start_ || stopped_ || source_ == 0) return;
    device_->activate();
    alSourcePlay(source_);
}

// Pausing a pending voice holds back its start: start_if_pending skips it until play clears the
// flag.
void Voice::pause() {
    paused_ = true;
    if (pending_start_ || stopped_ || source_ == 0) return;
    device_->activate();
    alSourcePause(source_);
}

void Voice::mute() {
    muted_ = true;
    apply_gain();
}

void Voice::unmute() {
    muted_ = false;
    apply_gain();
}

void Voice::stop() {
    // Nothing clears this flag, so stopping is final.
    stopped_ = true;
    if (source_ == 0) return;
    device_->activate();
    alSourceStop(source_);
}

// Tells whether the sound is over. A pending or paused voice is not, since only AL_STOPPED counts.
// Without a source, a voice ends as soon as its pending start is used up, unless it loops, as a
// looping sound would not end by itself.
bool Voice::empty() const {
    if (stopped_) return true;
    if (source_ == 0) return !pending_start_ && !looping_;
    if (pending_start_) return false;
    device_->activate();
    ALint state = AL_INITIAL;
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    return state == AL_STOPPED;
}

void Voice::set_position(glm::vec3 position) {
    // A plain voice must stay at the listener's origin, so its position is not changed.
    if (source_ == 0 || !spatial_) return;
    device_->activate();
    alSource3f(source_, AL_POSITION, position.x, position.y, position.z);
}

void Voice::start_if_pending() {
    if (!pending_start_ || paused_ || stopped_) return;
    // Cleared before the source check, so that a voice without a source can become empty.
    pending_start_ = false;
    if (source_ == 0) return;
    device_->activate();
    alSourcePlay(source_);
}

}  // namespace engine
