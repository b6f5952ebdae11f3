/* A stand-in engine library for the headless host's tests: it fills the descriptor with slots
 * that follow a one-line script read from GAME_DIR/script, so the host's handling of every
 * outcome (ticks played, a game that ends, a failing start or tick, a signal mid-run) can be
 * driven without a game. destroy writes "ticks=N" into SAVE_DIR/destroyed.
 *
 * Scripts: "play N" (the game ends after N ticks), "create-fails", "start-fails",
 * "tick-fails N" (tick N, from 0, fails), "slow" (each tick takes 10 ms and the game never ends; start writes
 * SAVE_DIR/started), "frames N" (the game never ends; its 4 x 2 frame changes every N ticks),
 * "exit-event N" (tick N, from 0, raises "request_exit" and the tick still reports a running
 * game). The frames are both copied (copy_frame) and lent (acquire_frame, whose generation
 * counts the frame changes). send_keys, command and input append a line each to
 * SAVE_DIR/actions ("T keys TEXT" with a line feed written as a backslash and "n",
 * "T command ID VALUE", "T input KIND CODE VALUE X Y"; T the ticks played before the call).
 * "reports N" (the game ends after N ticks; the reports are given: probe_game and
 * engine_state_json answer BRV_RESULT_TOO_SMALL below their size, the engine state being larger
 * than 64 KiB; read_save_info reports the request and the byte count; the text-layout export
 * gives revision ticks / 2 + 1). Without "reports" the report slots give nothing.
 * In every script the audio pull hands out a ramp that counts the frames pulled. */
#define _POSIX_C_SOURCE 200809L /* nanosleep in strict C99 */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "brenvoria/capi/plugin.h"

struct PluginHandle {
  char save_root[4096];
  char script[64];
  long limit;
  long ticks;
  const char* error;
  HostCallbacks callbacks;
  int has_callbacks;
  unsigned audio_frames;
};

static void write_marker(const PluginHandle* h, const char* name, long ticks) {
  char path[4200];
  FILE* f;
  snprintf(path, sizeof path, "%s/%s", h->save_root, name);
  f = fopen(path, "w");
  if (f == NULL) return;
  fprintf(f, "ticks=%ld\n", ticks);
  fclose(f);
}

/* Set by a create whose script is "reports". */
static int g_reports = 0;

/* Copies text into (out, cap) as the report slots do: its length, or BRV_RESULT_TOO_SMALL. */
static int32_t copy_report(const char* text, char* out, size_t cap) {
  const size_t n = strlen(text);
  if (out == NULL || cap <= n) return BRV_RESULT_TOO_SMALL;
  memcpy(out, text, n + 1);
  return (int32_t)n;
}

static int32_t stub_probe_game(const char* game_dir, const void* reserved, char* out, size_t cap) {
  char path[4200], script[64] = "";
  FILE* f;
  (void)reserved;
  snprintf(path, sizeof path, "%s/script", game_dir);
  f = fopen(path, "r");
  if (f == NULL) return 0;
  if (fscanf(f, "%63s", script) != 1) script[0] = '\0';
  fclose(f);
  if (strcmp(script, "reports") != 0) return 0;
  return copy_report("{\"probe\":\"stub\"}", out, cap) < 0 ? BRV_RESULT_TOO_SMALL : 7;
}

static int32_t stub_engine_state_json(PluginHandle* h, char* out, size_t cap) {
  static char text[100 * 1000];
  const char* head = "{\"phase\":\"halted\",\"pad\":\"";
  size_t n;
  if (strcmp(h->script, "reports") != 0) return BRV_RESULT_FAIL;
  n = strlen(head);
  memcpy(text, head, n);
  memset(text + n, 'x', sizeof text - n - 3);
  memcpy(text + sizeof text - 3, "\"}", 3);
  return copy_report(text, out, cap);
}

static int32_t stub_read_save_info(const unsigned char* data, size_t data_len, const char* request_json, char* out,
                                   size_t cap) {
  char text[512];
  (void)data;
  if (!g_reports) return BRV_RESULT_OK;
  snprintf(text, sizeof text, "{\"request\":%s,\"bytes\":%lu}", request_json ? request_json : "null",
           (unsigned long)data_len);
  return copy_report(text, out, cap) < 0 ? BRV_RESULT_TOO_SMALL : BRV_RESULT_DONE;
}

static PluginHandle* stub_create(const CreateParams* params, const HostCallbacks* callbacks) {
  static PluginHandle handle;
  char path[4200];
  FILE* f;
  if (params == NULL || params->game_root == NULL || params->save_root == NULL) return NULL;
  memset(&handle, 0, sizeof handle);
  snprintf(handle.save_root, sizeof handle.save_root, "%s", params->save_root);
  snprintf(path, sizeof path, "%s/script", params->game_root);
  f = fopen(path, "r");
  if (f == NULL) return NULL;
  if (fscanf(f, "%63s %ld", handle.script, &handle.limit) < 1) handle.script[0] = '\0';
  fclose(f);
  handle.error = "";
  if (callbacks != NULL) {
    handle.callbacks = *callbacks;
    handle.has_callbacks = 1;
  }
  if (strcmp(handle.script, "create-fails") == 0) return NULL;
  g_reports = strcmp(handle.script, "reports") == 0;
  return &handle;
}

static int32_t stub_start(PluginHandle* h) {
  if (strcmp(h->script, "start-fails") == 0) {
    h->error = "stub start failed";
    return BRV_RESULT_FAIL;
  }
  if (strcmp(h->script, "slow") == 0) write_marker(h, "started", 0);
  return BRV_RESULT_OK;
}

static int32_t stub_tick(PluginHandle* h, double dt) {
  const long n = h->ticks++;
  (void)dt;
  if (strcmp(h->script, "slow") == 0) {
    const struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, NULL);
    return BRV_RESULT_DONE;
  }
  if (strcmp(h->script, "tick-fails") == 0 && n == h->limit) {
    h->error = "stub tick failed";
    return BRV_RESULT_FAIL;
  }
  if ((strcmp(h->script, "play") == 0 || strcmp(h->script, "reports") == 0) && h->ticks >= h->limit) {
    return BRV_RESULT_OK;
  }
  if (strcmp(h->script, "exit-event") == 0 && n == h->limit && h->has_callbacks && h->callbacks.event != NULL) {
    h->callbacks.event(h->callbacks.user_data, BRV_EVENT_REQUEST_EXIT, "{}");
  }
  return BRV_RESULT_DONE;
}

static int32_t stub_copy_frame(PluginHandle* h, void* dst, size_t cap, int32_t* width, int32_t* height) {
  const size_t size = 4 * 2 * 4;
  unsigned char* out = (unsigned char*)dst;
  size_t i;
  if (strcmp(h->script, "frames") != 0 || h->limit <= 0) return BRV_RESULT_OK;
  *width = 4;
  *height = 2;
  if (dst == NULL || cap < size) return BRV_RESULT_TOO_SMALL;
  for (i = 0; i < size; ++i) out[i] = (unsigned char)((h->ticks - 1) / h->limit + i);
  return BRV_RESULT_DONE;
}

static bool stub_acquire_frame(PluginHandle* h, HostFrame* out) {
  static unsigned char pixels[4 * 2 * 4];
  int32_t width = 0, height = 0;
  if (out == NULL || stub_copy_frame(h, pixels, sizeof pixels, &width, &height) != BRV_RESULT_DONE) return false;
  memset(out, 0, sizeof *out);
  out->pixels = pixels;
  out->width = (uint32_t)width;
  out->height = (uint32_t)height;
  out->stride = width * 4;
  out->format = BRV_FRAME_FORMAT_RGBA8;
  out->generation = (uint64_t)((h->ticks - 1) / h->limit + 1);
  return true;
}

static void stub_pull_audio(PluginHandle* h, int16_t* out, size_t cap, int32_t frames) {
  int32_t i;
  (void)cap;
  for (i = 0; i < frames; ++i) {
    out[2 * i] = (int16_t)(h->audio_frames & 0x7fff);
    out[2 * i + 1] = (int16_t)-(int16_t)(h->audio_frames & 0x7fff);
    ++h->audio_frames;
  }
}

static void append_action(const PluginHandle* h, const char* text) {
  char path[4200];
  FILE* f;
  snprintf(path, sizeof path, "%s/actions", h->save_root);
  f = fopen(path, "a");
  if (f == NULL) return;
  fprintf(f, "%ld %s\n", h->ticks, text);
  fclose(f);
}

static void stub_send_keys(PluginHandle* h, const char* utf8) {
  char line[256] = "keys ";
  size_t n = strlen(line);
  for (; *utf8 != '\0' && n + 3 < sizeof line; ++utf8) {
    if (*utf8 == '\n') {
      line[n++] = '\\';
      line[n++] = 'n';
    } else {
      line[n++] = *utf8;
    }
  }
  line[n] = '\0';
  append_action(h, line);
}

static int32_t stub_command(PluginHandle* h, int32_t id, int32_t value) {
  char line[64];
  snprintf(line, sizeof line, "command %d %d", (int)id, (int)value);
  append_action(h, line);
  return BRV_RESULT_OK;
}

static void stub_input(PluginHandle* h, const InputEvent* e) {
  char line[128];
  snprintf(line, sizeof line, "input %u %d %d %g %g", (unsigned)e->kind, (int)e->code, (int)e->value, (double)e->x,
           (double)e->y);
  append_action(h, line);
}

static void stub_destroy(PluginHandle* h) {
  if (h != NULL) write_marker(h, "destroyed", h->ticks);
}

static const char* stub_last_error(PluginHandle* h) { return h != NULL ? h->error : ""; }

static const EnginePluginDescriptor kStub = {
    .abi_version = BRV_PLUGIN_ABI_VERSION,
    .engine_id = "stub",
    .build_id = "stub-1",
    .create = stub_create,
    .start = stub_start,
    .tick = stub_tick,
    .destroy = stub_destroy,
    .pull_audio = stub_pull_audio,
    .copy_frame = stub_copy_frame,
    .acquire_frame = stub_acquire_frame,
    .send_keys = stub_send_keys,
    .command = stub_command,
    .input = stub_input,
    .probe_game = stub_probe_game,
    .engine_state_json = stub_engine_state_json,
    .read_save_info = stub_read_save_info,
    .last_error = stub_last_error,
};

const EnginePluginDescriptor* pv_android_engine_plugin_v1(void) { return &kStub; }

int32_t pv_android_copy_text_layout_v1(PluginHandle* h, uint64_t* revision, char* out, size_t cap) {
  char text[64];
  const uint64_t r = (uint64_t)h->ticks / 2 + 1;
  if (!g_reports) return BRV_RESULT_OK;
  if (revision != NULL) *revision = r;
  snprintf(text, sizeof text, "{\"revision\":%lu}", (unsigned long)r);
  if (out == NULL || cap == 0) return (int32_t)strlen(text);
  return copy_report(text, out, cap);
}
