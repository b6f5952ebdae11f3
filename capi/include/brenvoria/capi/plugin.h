/* The engine's C boundary: the records a host sees and the two exported entry points.
 *
 * Everything here is plain C99 so that a host written in C includes it as it is. All records
 * are little-endian with natural alignment; their sizes and offsets are part of the ABI. */
#ifndef BRENVORIA_CAPI_PLUGIN_H
#define BRENVORIA_CAPI_PLUGIN_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BRV_PLUGIN_ABI_VERSION 2u

/* Opaque engine handle, owned by the host between create and destroy. */
typedef struct PluginHandle PluginHandle;

/* The host's callback table (48 bytes); creation copies it. */
typedef struct HostCallbacks {
  void* user_data;
  void (*log)(void* user_data, int32_t level, const char* tag, const char* message);
  void (*event)(void* user_data, const char* name, const char* json);
  uint64_t unused[3];
} HostCallbacks;

/* Creation arguments (96 bytes). Words marked unused are the host's and never read. */
typedef struct CreateParams {
  uint64_t unused0;
  const char* game_root;
  const char* save_root;
  const char* cache_dir;
  const char* font_path;
  uint64_t unused1[3];
  const char* settings_json;
  int32_t sample_rate;
  int32_t view_width;
  int32_t view_height;
  int32_t fps_cap;
  float text_scale;
  int32_t start_muted;
} CreateParams;

/* Status record; the caller sets `size` first (40- or 72-byte form). */
typedef struct EngineStatus {
  uint32_t size;
  uint32_t running;
  uint32_t paused;
  uint32_t flags;
  uint32_t frame_width;
  uint32_t frame_height;
  uint32_t auto_mode;
  uint32_t fast_forward;
  uint64_t frame_count;
  uint64_t frames_timed;
  uint64_t frame_time_ns;
  uint64_t max_frame_interval_ns;
  uint64_t reserved_one;
} EngineStatus;

/* A frame lent to the host (48 bytes). */
typedef struct HostFrame {
  const uint8_t* pixels;
  uint32_t width;
  uint32_t height;
  int32_t stride;
  int32_t format;
  uint64_t generation;
  uint64_t reserved0;
  uint64_t reserved1;
} HostFrame;

/* One input event (24 bytes). */
typedef struct InputEvent {
  uint32_t kind;
  int32_t code;
  int32_t value;
  float x;
  float y;
  float axis;
} InputEvent;

/* The plug-in descriptor (280 bytes), static and read-only. */
typedef struct EnginePluginDescriptor {
  uint32_t abi_version;
  uint32_t padding;
  const char* engine_id;
  const char* build_id;
  uint32_t word_a; /* always 1; its meaning is the host's */
  uint32_t word_b; /* always 1 */
  int32_t (*probe_game)(const char* game_dir, const void* reserved, char* out, size_t cap);
  int32_t (*read_save_info)(const unsigned char* data, size_t data_len, const char* request_json, char* out,
                            size_t cap);
  PluginHandle* (*create)(const CreateParams* params, const HostCallbacks* callbacks);
  int32_t (*start)(PluginHandle* h);
  int32_t (*tick)(PluginHandle* h, double dt_seconds);
  void (*lifecycle)(PluginHandle* h, uint32_t event);
  int32_t (*flush)(PluginHandle* h);
  void (*persist)(PluginHandle* h);
  void (*destroy)(PluginHandle* h);
  bool (*acquire_frame)(PluginHandle* h, HostFrame* out);
  void* null_112;
  void* null_120;
  void* null_128;
  void (*pull_audio)(PluginHandle* h, int16_t* out, size_t reserved, int32_t frames);
  void (*input)(PluginHandle* h, const InputEvent* event);
  void (*send_keys)(PluginHandle* h, const char* utf8);
  void (*reset_input)(PluginHandle* h);
  int32_t (*command)(PluginHandle* h, int32_t id, int32_t value);
  int32_t (*set_view)(PluginHandle* h, int32_t width, int32_t height, int32_t fps, float scale);
  void* null_184;
  int32_t (*translation_configure)(PluginHandle* h, int32_t enabled, int32_t second_flag, uint64_t generation);
  int32_t (*get_translation_text)(PluginHandle* h, char* out, size_t cap);
  int32_t (*submit_translation)(PluginHandle* h, const char* utf8_json);
  int32_t (*get_translation_request)(PluginHandle* h, uint64_t* id, char* a, size_t a_cap, char* b, size_t b_cap);
  void (*get_status)(PluginHandle* h, EngineStatus* out);
  int32_t (*engine_state_json)(PluginHandle* h, char* out, size_t cap);
  int32_t (*copy_frame)(PluginHandle* h, void* dst, size_t cap, int32_t* width, int32_t* height);
  const char* (*last_error)(PluginHandle* h);
  int32_t (*set_option)(PluginHandle* h, const char* key, const char* value);
  void* null_264;
  void* null_272;
} EnginePluginDescriptor;

/* The two exported entry points. */
const EnginePluginDescriptor* pv_android_engine_plugin_v1(void);
int32_t pv_android_copy_text_layout_v1(PluginHandle* h, uint64_t* revision, char* out, size_t cap);

typedef const EnginePluginDescriptor* (*pv_android_engine_plugin_v1_fn)(void);
typedef int32_t (*pv_android_copy_text_layout_v1_fn)(PluginHandle* h, uint64_t* revision, char* out, size_t cap);

#ifdef __cplusplus
}
#endif

#endif /* BRENVORIA_CAPI_PLUGIN_H */
