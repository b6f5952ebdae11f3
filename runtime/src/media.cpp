// The per-frame advance and the media it drives: starting waiting sounds, ending media whose
// time is up, deleting auto-scrapped components, firing timers, moving property motions and the
// running screen transition; and the sound requests and property motions scripts start.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "brenvoria/base/ascii.h"
#include "brenvoria/base/num.h"
#include "brenvoria/runtime/runtime.h"

namespace brv::runtime {

namespace {

// A Sound whose file the backend can only stub (nothing audible plays) ends by itself once it
// has run this long, unless it loops.
constexpr std::uint32_t kStubSoundEndMs = 250;
// A Movie or Cinema with media ends by itself once it has run this long, unless it loops.
constexpr std::uint32_t kMovieEndMs = 200;
// A Sound whose source path ends in one of these extensions is treated as a stub by the tick: once
// it has run kStubSoundEndMs without looping, it is stopped even while the backend still reports
// it playing.
constexpr std::array<std::string_view, 10> kStubExtensions = {".mid", ".midi", ".rmi", ".wma", ".mpg",
                                                              ".mpeg", ".wmv", ".avi", ".swf", ".m1v"};

// The suffix is compared without regard to ASCII case, so "theme.MID" matches ".mid". The size
// check comes first because substr with a start past the end would throw.
bool is_stub_path(std::string_view path) {
  return std::any_of(kStubExtensions.begin(), kStubExtensions.end(), [&](std::string_view ext) {
    return path.size() >= ext.size() && base::ascii_iequals(path.substr(path.size() - ext.size()), ext);
  });
}

// The play volume of a component's 0..1000 volume; NaN gives 0.
float play_volume(float volume) { return base::clamp_float(volume / 1000.0f, 0.0f, 1.0f); }

// The extension hint of a path: the text after the last '.' of its last '/'-separated piece;
// none without a '.', with the only '.' first, or for "..".
std::optional<std::string_view> extension_hint(std::string_view path) {
  // With "music/a.b/track.ogg", the last piece is "track.ogg" and the hint is "ogg". A trailing
  // dot, as in "track.", gives an empty hint rather than none.
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last == "..") return std::nullopt;
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return last.substr(dot + 1);
}

// Setting paused keeps the start loop in tick from starting a Sound again; elapsed time is left as
// it is.
void end_media(ComponentState& state) {
  state.paused = true;
  state.playing = false;
  state.media_started = false;
}

}  // namespace

// The steps run in a fixed order. A timer marked for scrapping on the previous tick is collected
// before any timer fires, so an auto-scrap timer fires once and is deleted at the start of the
// next tick.
void Runtime::tick(std::uint32_t dt) {
  using Id = ComponentKind::Id;
  clock_ms = base::saturating_add<std::uint64_t>(clock_ms, dt);

  // Each start is marked started before it is requested, and the request's result is dropped. A
  // file that fails to read or play is therefore not retried on every tick.
  std::vector<vm::AudioPlay> starts;
  for (auto& [key, state] : components.components) {
    if (state.kind.id() != Id::Sound || state.paused || state.media_started || !state.source_path ||
        state.source_path->empty()) {
      continue;
    }
    state.media_started = true;
    state.playing = true;
    state.media_elapsed_ms = 0;
    starts.push_back(vm::AudioPlay{state.name, *state.source_path, play_volume(state.volume), 0, state.looped});
  }
  for (const vm::AudioPlay& play : starts) (void)audio_request(play);

  // The backend advances before the end checks below, so a sound that finished within this frame
  // is seen as stopped on this same tick.
  if (audio) audio->advance(dt);

  std::vector<std::string> scrap;
  for (const auto& [key, state] : components.components) {
    if (state.kind.id() == Id::Timer && state.timer_pending_scrap) scrap.push_back(state.name);
  }

  for (auto& [key, state] : components.components) {
    const Id id = state.kind.id();
    if (id == Id::Sound) {
      if (!state.media_started || state.paused) continue;
      state.media_elapsed_ms = base::saturating_add(state.media_elapsed_ms, dt);
      const audio::AudioChannel channel = audio::AudioChannel::parse(state.name);
      const bool stub = !state.looped && state.media_elapsed_ms >= kStubSoundEndMs && state.source_path &&
                        is_stub_path(*state.source_path);
      // With no backend the test fails, so a Sound ends on the very tick it starts. A looping or
      // non-stub sound otherwise lasts as long as the backend plays it. For example, at dt 16 a
      // stub reaches 256 ms on its sixteenth tick and is stopped.
      if (!stub && audio && audio->is_playing(channel)) continue;
      if (stub && audio) audio->stop(channel, 0);
      end_media(state);
      if (state.auto_scrap) scrap.push_back(state.name);
    } else if (id == Id::Movie || id == Id::Cinema) {
      // Movies and Cinemas are not checked against media_started. They end purely on elapsed time,
      // and a looping one never ends.
      const bool has_media = state.source_path.has_value() || !state.cinema_sources.empty();
      if (state.paused || !has_media) continue;
      state.media_elapsed_ms = base::saturating_add(state.media_elapsed_ms, dt);
      if (state.media_elapsed_ms < kMovieEndMs || state.looped) continue;
      end_media(state);
      if (state.auto_scrap) scrap.push_back(state.name);
    }
  }

  // Removal waits until the walks over the registry are done. Results are ignored, since a name
  // may already be gone as a descendant of an earlier one.
  if (!scrap.empty()) {
    for (const std::string& name : scrap) (void)components.remove_with_descendants(name);
    mark_changed();
  }

  std::vector<std::string> fired;
  for (auto& [key, state] : components.components) {
    if (state.kind.id() != Id::Timer || !state.enabled || state.paused) continue;
    // An interval of 0 fires on every tick. Otherwise the remainder carries the overshoot: with
    // interval 100 and elapsed 90, a dt of 30 fires and leaves 20, while a dt of 250 still fires
    // only once and leaves 40.
    if (state.interval_ms != 0) {
      state.elapsed_ms = base::saturating_add(state.elapsed_ms, dt);
      if (state.elapsed_ms < state.interval_ms) continue;
      state.elapsed_ms %= state.interval_ms;
    }
    fired.push_back(state.name);
    if (state.auto_scrap) {
      state.paused = true;
      state.timer_pending_scrap = true;
    }
  }
  // Notifications are queued in registry order after the walk.
  for (std::string& name : fired) pending_events.emplace_back(vm::Notify{std::move(name)});

  if (!motions.empty()) advance_motions(dt);

  // While a transition runs, each tick marks the scene changed. The transition is dropped once
  // advance reports it over.
  if (active_transition) {
    const bool over = active_transition->advance(dt);
    mark_changed();
    if (over) active_transition.reset();
  }
}

// A motion that reaches its duration still writes its final value (t = 1) on that tick and is then
// dropped. The list is replaced before any write is applied, and failed writes are ignored.
void Runtime::advance_motions(std::uint32_t dt) {
  struct Write {
    std::string target;
    std::string prop;
    double value;
  };
  std::vector<Write> writes;
  writes.reserve(motions.size());
  std::vector<ActiveMotion> staying;
  staying.reserve(motions.size());
  for (ActiveMotion& motion : motions) {
    motion.elapsed_ms = base::saturating_add(motion.elapsed_ms, dt);
    // A duration of 0 jumps straight to the end value and is removed on the same tick.
    double t = motion.duration_ms == 0
                   ? 1.0
                   : std::min(1.0, static_cast<double>(motion.elapsed_ms) / static_cast<double>(motion.duration_ms));
    // Type 1 eases in and type 2 eases out; any other type is linear. At t = 0.5 these give 0.25,
    // 0.75 and 0.5.
    if (motion.motion_type == 1) {
      t = t * t;
    } else if (motion.motion_type == 2) {
      t = 1.0 - (1.0 - t) * (1.0 - t);
    }
    writes.push_back({motion.target_obj, motion.prop, motion.start_val + t * (motion.end_val - motion.start_val)});
    if (motion.elapsed_ms < motion.duration_ms) staying.push_back(std::move(motion));
  }
  motions = std::move(staying);
  for (const Write& write : writes) {
    (void)set_component_prop(components, write.target, write.prop, vm::VmValue::flt(write.value));
  }
  mark_changed();
}

// The start is the property's current value, or 0 when no component has the target name. A
// relative request adds to it: a start of 10 and a value of 5 give an end of 15.
vm::VmResult<void> Runtime::prop_motion(const vm::PropMotionRequest& request) {
  double start = 0.0;
  if (const ComponentState* state = components.get(request.target)) start = state->get_prop(request.prop).to_float();
  double end = request.value.to_float();
  if (request.relative) end += start;
  if (request.duration_ms == 0) return set_prop(request.target, request.prop, vm::VmValue::flt(end));
  // A motion already running on the same target and property, compared without case, is replaced,
  // so two motions never write one property.
  std::erase_if(motions, [&](const ActiveMotion& m) {
    return base::ascii_iequals(m.target_obj, request.target) && base::ascii_iequals(m.prop, request.prop);
  });
  motions.push_back(ActiveMotion{request.name, request.target, request.prop, start, end, request.duration_ms, 0,
                                 request.motion_type});
  return {};
}

// Stop and volume requests succeed without a backend. A play request reads its file first, so a
// missing file is an error even when no backend exists.
vm::VmResult<void> Runtime::audio_request(const vm::AudioRequest& request) {
  if (const auto* stop = std::get_if<vm::AudioStop>(&request)) {
    if (audio) audio->stop(audio::AudioChannel::parse(stop->channel), stop->fade_ms);
    return {};
  }
  if (const auto* volume = std::get_if<vm::AudioSetVolume>(&request)) {
    if (audio) audio->set_volume(audio::AudioChannel::parse(volume->channel), volume->fade_ms, volume->volume);
    return {};
  }
  const auto& play = std::get<vm::AudioPlay>(request);
  const audio::AudioCategory category = audio::category_for_channel_name(play.channel);
  auto bytes = vfs.read(play.path);
  if (!bytes) {
    return std::unexpected(vm::VmError::host(fmt::format("audio read {}: {}", play.path, bytes.error().message())));
  }
  if (!audio) return {};
  audio::PlayParams params;
  params.loop = play.looped ? audio::LoopMode::forever() : audio::LoopMode::once();
  params.volume = play.volume;
  params.fade_in_ms = play.fade_ms;
  if (auto played = audio->play(audio::AudioChannel::parse(play.channel), category, *bytes,
                                extension_hint(play.path), params);
      !played) {
    return std::unexpected(vm::VmError::host(played.error().message()));
  }
  return {};
}

// An unknown component is ignored with success. Playing resets the timing and marks the media
// started even when there is no source path, so a Movie or Cinema still runs on time alone.
vm::VmResult<void> Runtime::media_play(std::string_view component, bool play, std::uint32_t fade_ms, bool /*flag1*/,
                                       bool /*flag2*/) {
  ComponentState* state = components.get_mut(component);
  if (state == nullptr) return {};
  if (play) {
    state->paused = false;
    state->playing = true;
    state->media_started = true;
    state->media_elapsed_ms = 0;
    if (!state->source_path) return {};
    (void)audio_request(vm::AudioPlay{std::string(component), *state->source_path, play_volume(state->volume),
                                      fade_ms, state->looped});
    return {};
  }
  (void)audio_request(vm::AudioStop{std::string(component), fade_ms});
  // A fade-out still running keeps the component playing; the tick ends it when the fade is over.
  if (audio && audio->is_playing(audio::AudioChannel::parse(component))) {
    state->paused = false;
    state->playing = true;
    state->media_started = true;
    return {};
  }
  // When nothing is still fading, the media ends at once. An auto-scrap Sound, Movie or Cinema is
  // then removed with its descendants instead of waiting for the tick.
  end_media(*state);
  const ComponentKind::Id id = state->kind.id();
  if (state->auto_scrap && (id == ComponentKind::Id::Sound || id == ComponentKind::Id::Movie ||
                            id == ComponentKind::Id::Cinema)) {
    (void)components.remove_with_descendants(component);
    mark_changed();
  }
  return {};
}

}  // namespace brv::runtime
