#pragma once
// Sinks: the handle a program keeps on a sound that plays. Every call acts on
// the playing sound at once. Mute silences without forgetting the volume;
// "empty" means the sound has ended or was stopped.

#include <cmath>
#include <memory>

#include "engine/audio/audio_device.hpp"

namespace engine {

// A loudness given as a linear factor or in decibels.
class Volume {
public:
    static Volume linear(float factor) { return Volume(factor); }
    static Volume decibels(float db) { return Volume(std::pow(10.0f, db / 20.0f)); }
    float to_linear() const { return factor_; }
    float to_decibels() const { return 20.0f * std::log10(factor_); }
    friend bool operator==(const Volume&, const Volume&) = default;

private:
    explicit Volume(float factor) : factor_(factor) {}
    float factor_ = 1.0f;
};

class AudioSink {
public:
    explicit AudioSink(std::shared_ptr<Voice> voice) : voice_(std::move(voice)) {}

    Volume volume() const { return Volume::linear(voice_->volume()); }
    void set_volume(Volume volume) { voice_->set_volume(volume.to_linear()); }
    float speed() const { return voice_->speed(); }
    void set_speed(float speed) { voice_->set_speed(speed); }
    void play() { voice_->play(); }
    void pause() { voice_->pause(); }
    bool is_paused() const { return voice_->is_paused(); }
    void toggle_playback() { is_paused() ? play() : pause(); }
    void mute() { voice_->mute(); }
    void unmute() { voice_->unmute(); }
    bool is_muted() const { return voice_->is_muted(); }
    void toggle_mute() { is_muted() ? unmute() : mute(); }
    void stop() { voice_->stop(); }
    bool empty() const { return voice_->empty(); }

    Voice& voice() { return *voice_; }

private:
    std::shared_ptr<Voice> voice_;
};

// The same controls for a sound placed in the world.
class SpatialAudioSink : public AudioSink {
public:
    SpatialAudioSink(std::shared_ptr<Voice> voice, float spatial_scale)
        : AudioSink(std::move(voice)), spatial_scale_(spatial_scale) {}
    float spatial_scale() const { return spatial_scale_; }

private:
    float spatial_scale_ = 1.0f;
};

}  // namespace engine
