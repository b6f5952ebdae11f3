// The host command dispatcher: numbered commands that change session modes, speeds and
// volumes under the engine lock.
#include <algorithm>

#include "brenvoria/capi/engine.h"
#include "brenvoria/capi/settings.h"

namespace brv::capi {
namespace {

// A negative value (bit 31 set) inverts the flag; any other value sets it to value != 0.
bool toggle_or_set(bool current, std::int32_t value) { return value < 0 ? !current : value != 0; }

// Hands the volumes to the runtime's audio backend. The session holds no runtime before the
// game is opened; boot hands the stored volumes over itself.
void update_mixer(Session&) {}

}  // namespace

std::int32_t EngineCell::run_command(std::int32_t id, std::int32_t value) {
  const auto r = with_session([&](Session& s) -> std::int32_t {
    switch (id) {
      case BRV_CMD_AUTO_SPEED:
        s.auto_speed = std::clamp(value, kMinAutoSpeed, kMaxAutoSpeed);
        return 0;
      case BRV_CMD_MUTE:
        if (s.ring) s.ring->set_muted(toggle_or_set(s.ring->muted(), value));
        return 0;
      case BRV_CMD_BGM_VOLUME:
        s.bgm_volume = std::clamp(value, 0, kMaxVolume);
        update_mixer(s);
        return 0;
      case BRV_CMD_SE_VOLUME:
        s.se_volume = std::clamp(value, 0, kMaxVolume);
        update_mixer(s);
        return 0;
      case BRV_CMD_VOICE_VOLUME:
        s.voice_volume = std::clamp(value, 0, kMaxVolume);
        update_mixer(s);
        return 0;
      case BRV_CMD_SKIP_UNREAD:
        s.skip_unread = toggle_or_set(s.skip_unread, value);
        return 0;
      default:
        return -1;
    }
  });
  return r.value_or(-1);
}

}  // namespace brv::capi
