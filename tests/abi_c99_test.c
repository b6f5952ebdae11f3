/* The ABI records checked byte for byte the way a host written in C sees them: struct sizes
 * (at compile time) and offsets from the header, the named values the host passes and
 * receives, and the descriptor read from the loaded library by raw offsets. */
#define _POSIX_C_SOURCE 200809L
#include <dlfcn.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brenvoria/capi/plugin.h"

/* Shared tallies for every check in the program: CHECK, the named-value loop and the option loop
   all add to them, and main's exit status depends only on failed. */
static int passed = 0;
static int failed = 0;

/* A failing check is counted and reported with its file, line and condition text rather than
   stopping the run, so one broken field does not hide the rest; the do/while(0) wrapper lets it
   stand as one statement after an unbraced if. */
#define CHECK(cond)                                                 \
  do {                                                              \
    if (cond) {                                                     \
      ++passed;                                                     \
    } else {                                                        \
      ++failed;                                                     \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
    }                                                               \
  } while (0)

/* The run-time twin of the layout checks: a wrong offset is reported with the field's name instead
   of stopping the build. */
#define OFF(type, field, expected) CHECK(offsetof(type, field) == (expected))

/* A compile-time check in C99: the array size is negative when the condition fails. */
#define STATIC_CHECK(cond, name) typedef char static_check_##name[(cond) ? 1 : -1]

/* The record sizes hold for the 64-bit targets (arm64, x86-64). */
STATIC_CHECK(sizeof(void*) == 8 && sizeof(size_t) == 8, pointers_are_64_bit);
/* These sizes fail the build before anything runs; check_layouts repeats them at run time so they
   also appear in the tallies. */
STATIC_CHECK(sizeof(HostCallbacks) == 48, host_callbacks_size);
STATIC_CHECK(sizeof(CreateParams) == 96, create_params_size);
STATIC_CHECK(sizeof(EngineStatus) == 72, engine_status_size);
/* The short status form ends where frames_timed begins, which matches BRV_STATUS_SIZE_SHORT being
   40, while the full record of 72 matches BRV_STATUS_SIZE_LONG. */
STATIC_CHECK(offsetof(EngineStatus, frames_timed) == 40, engine_status_short_form);
STATIC_CHECK(sizeof(HostFrame) == 48, host_frame_size);
STATIC_CHECK(sizeof(InputEvent) == 24, input_event_size);
STATIC_CHECK(sizeof(EnginePluginDescriptor) == 280, descriptor_size);
STATIC_CHECK(sizeof(bool) == 1, bool_is_a_byte);

static void check_layouts(void) {
  CHECK(sizeof(HostCallbacks) == 48);
  OFF(HostCallbacks, user_data, 0);
  OFF(HostCallbacks, log, 8);
  OFF(HostCallbacks, event, 16);
  OFF(HostCallbacks, unused, 24);

  CHECK(sizeof(CreateParams) == 96);
  /* Only fields from offset 8 on are pinned; the first eight bytes of CreateParams are not named
     here. */
  OFF(CreateParams, game_root, 8);
  OFF(CreateParams, save_root, 16);
  OFF(CreateParams, cache_dir, 24);
  OFF(CreateParams, font_path, 32);
  /* Between unused1 at 40 and settings_json at 64 lie 24 bytes that no check names. */
  OFF(CreateParams, unused1, 40);
  OFF(CreateParams, settings_json, 64);
  OFF(CreateParams, sample_rate, 72);
  OFF(CreateParams, view_width, 76);
  OFF(CreateParams, view_height, 80);
  OFF(CreateParams, fps_cap, 84);
  OFF(CreateParams, text_scale, 88);
  OFF(CreateParams, start_muted, 92);

  CHECK(sizeof(EngineStatus) == 72);
  /* The status record starts with its own size, which record_event fills in before calling the
     status slot. */
  OFF(EngineStatus, size, 0);
  OFF(EngineStatus, running, 4);
  OFF(EngineStatus, paused, 8);
  OFF(EngineStatus, flags, 12);
  OFF(EngineStatus, frame_width, 16);
  OFF(EngineStatus, frame_height, 20);
  OFF(EngineStatus, auto_mode, 24);
  OFF(EngineStatus, fast_forward, 28);
  /* From offset 32 on the status fields step by 8 bytes, up to the record's end at 72. */
  OFF(EngineStatus, frame_count, 32);
  OFF(EngineStatus, frames_timed, 40);
  OFF(EngineStatus, frame_time_ns, 48);
  OFF(EngineStatus, max_frame_interval_ns, 56);
  OFF(EngineStatus, reserved_one, 64);

  CHECK(sizeof(HostFrame) == 48);
  OFF(HostFrame, pixels, 0);
  OFF(HostFrame, width, 8);
  OFF(HostFrame, height, 12);
  OFF(HostFrame, stride, 16);
  OFF(HostFrame, format, 20);
  OFF(HostFrame, generation, 24);
  OFF(HostFrame, reserved0, 32);
  OFF(HostFrame, reserved1, 40);

  CHECK(sizeof(InputEvent) == 24);
  OFF(InputEvent, kind, 0);
  OFF(InputEvent, code, 4);
  OFF(InputEvent, value, 8);
  OFF(InputEvent, x, 12);
  OFF(InputEvent, y, 16);
  OFF(InputEvent, axis, 20);

  /* Two text pointers at 8 and 16, two 32-bit words at 24 and 28, then 31 pointer slots of 8 bytes
     from 32 to 272; the null_ slots are the ones check_descriptor_bytes expects to be NULL. */
  CHECK(sizeof(EnginePluginDescriptor) == 280);
  OFF(EnginePluginDescriptor, abi_version, 0);
  OFF(EnginePluginDescriptor, engine_id, 8);
  OFF(EnginePluginDescriptor, build_id, 16);
  OFF(EnginePluginDescriptor, word_a, 24);
  OFF(EnginePluginDescriptor, word_b, 28);
  OFF(EnginePluginDescriptor, probe_game, 32);
  OFF(EnginePluginDescriptor, read_save_info, 40);
  OFF(EnginePluginDescriptor, create, 48);
  OFF(EnginePluginDescriptor, start, 56);
  OFF(EnginePluginDescriptor, tick, 64);
  OFF(EnginePluginDescriptor, lifecycle, 72);
  OFF(EnginePluginDescriptor, flush, 80);
  OFF(EnginePluginDescriptor, persist, 88);
  OFF(EnginePluginDescriptor, destroy, 96);
  OFF(EnginePluginDescriptor, acquire_frame, 104);
  OFF(EnginePluginDescriptor, null_112, 112);
  OFF(EnginePluginDescriptor, null_120, 120);
  OFF(EnginePluginDescriptor, null_128, 128);
  OFF(EnginePluginDescriptor, pull_audio, 136);
  OFF(EnginePluginDescriptor, input, 144);
  OFF(EnginePluginDescriptor, send_keys, 152);
  OFF(EnginePluginDescriptor, reset_input, 160);
  OFF(EnginePluginDescriptor, command, 168);
  OFF(EnginePluginDescriptor, set_view, 176);
  OFF(EnginePluginDescriptor, null_184, 184);
  OFF(EnginePluginDescriptor, translation_configure, 192);
  OFF(EnginePluginDescriptor, get_translation_text, 200);
  OFF(EnginePluginDescriptor, submit_translation, 208);
  OFF(EnginePluginDescriptor, get_translation_request, 216);
  OFF(EnginePluginDescriptor, get_status, 224);
  OFF(EnginePluginDescriptor, engine_state_json, 232);
  OFF(EnginePluginDescriptor, copy_frame, 240);
  OFF(EnginePluginDescriptor, last_error, 248);
  OFF(EnginePluginDescriptor, set_option, 256);
  OFF(EnginePluginDescriptor, null_264, 264);
  OFF(EnginePluginDescriptor, null_272, 272);
}

struct NamedValue {
  const char* name;
  long value;
  long expected;
};
/* Stringizing the constant lets a mismatch print its macro name, for example "BRV_PAD_MENU is 6,
   expected 7" if the header held 6. */
#define NAMED(constant, expected) {#constant, (long)(constant), (expected)}

/* Every named value against the number the host sees on the wire. */
static void check_named_values(void) {
  /* Values are pinned exactly as the header numbers them, including the jump from
     BRV_PAD_HOLD_FAST_FORWARD at 5 to BRV_PAD_MENU at 7 and BRV_CMD_MUTE_ALT at 999. */
  static const struct NamedValue values[] = {
      NAMED(BRV_PLUGIN_ABI_VERSION, 2),
      NAMED(BRV_RESULT_DONE, 1),
      NAMED(BRV_RESULT_OK, 0),
      NAMED(BRV_RESULT_FAIL, -1),
      NAMED(BRV_RESULT_TOO_SMALL, -2),
      NAMED(BRV_LOG_INFO, 1),
      NAMED(BRV_LOG_WARNING, 2),
      NAMED(BRV_LOG_ERROR, 3),
      NAMED(BRV_STATUS_SIZE_SHORT, 40),
      NAMED(BRV_STATUS_SIZE_LONG, 72),
      NAMED(BRV_STATUS_FLAG_STARTED, 8),
      NAMED(BRV_FRAME_FORMAT_RGBA8, 1),
      NAMED(BRV_INPUT_POINTER_MOVE, 0),
      NAMED(BRV_INPUT_TOUCH, 1),
      NAMED(BRV_INPUT_MOUSE_BUTTON, 2),
      NAMED(BRV_INPUT_WHEEL, 3),
      NAMED(BRV_INPUT_KEY, 4),
      NAMED(BRV_INPUT_GAMEPAD_BUTTON, 5),
      NAMED(BRV_INPUT_GAMEPAD_AXIS, 6),
      NAMED(BRV_INPUT_COMMAND, 7),
      NAMED(BRV_INPUT_POINTER_CAPTURE, 8),
      NAMED(BRV_INPUT_POINTER_DELTA, 9),
      NAMED(BRV_INPUT_POINTER_PRESENCE, 10),
      NAMED(BRV_PRESS_DOWN, 1),
      NAMED(BRV_PRESS_MOVE, 2),
      NAMED(BRV_PRESS_UP, 3),
      NAMED(BRV_MOUSE_NONE, 0),
      NAMED(BRV_MOUSE_LEFT, 1),
      NAMED(BRV_MOUSE_MIDDLE, 2),
      NAMED(BRV_MOUSE_RIGHT, 3),
      NAMED(BRV_WHEEL_HORIZONTAL, 1),
      NAMED(BRV_PAD_CONFIRM, 0),
      NAMED(BRV_PAD_CANCEL, 1),
      NAMED(BRV_PAD_SKIP, 2),
      NAMED(BRV_PAD_FAST_FORWARD, 3),
      NAMED(BRV_PAD_SCROLL_BACK, 4),
      NAMED(BRV_PAD_HOLD_FAST_FORWARD, 5),
      NAMED(BRV_PAD_MENU, 7),
      NAMED(BRV_PAD_UP, 8),
      NAMED(BRV_PAD_DOWN, 9),
      NAMED(BRV_PAD_LEFT, 10),
      NAMED(BRV_PAD_RIGHT, 11),
      NAMED(BRV_PAD_AXIS_X, 0),
      NAMED(BRV_PAD_AXIS_Y, 1),
      NAMED(BRV_PAD_AXIS_LEFT_TRIGGER, 4),
      NAMED(BRV_PAD_AXIS_RIGHT_TRIGGER, 5),
      NAMED(BRV_PAD_AXIS_HAT_X, 15),
      NAMED(BRV_PAD_AXIS_HAT_Y, 16),
      NAMED(BRV_CMD_CLICK, 1),
      NAMED(BRV_CMD_RIGHT_CLICK, 2),
      NAMED(BRV_CMD_FAST_FORWARD, 3),
      NAMED(BRV_CMD_HOLD_FAST_FORWARD, 4),
      NAMED(BRV_CMD_AUTO_MODE, 5),
      NAMED(BRV_CMD_AUTO_SPEED, 6),
      NAMED(BRV_CMD_SKIP_MODE, 7),
      NAMED(BRV_CMD_SCROLL_BACK, 8),
      NAMED(BRV_CMD_FOCUS_PREV, 9),
      NAMED(BRV_CMD_FOCUS_NEXT, 10),
      NAMED(BRV_CMD_KEY_LEFT_PREV, 11),
      NAMED(BRV_CMD_KEY_RIGHT_NEXT, 12),
      NAMED(BRV_CMD_SELECT_CHOICE, 13),
      NAMED(BRV_CMD_BACK_BUTTON, 14),
      NAMED(BRV_CMD_SAVE_SLOT, 15),
      NAMED(BRV_CMD_LOAD_SLOT, 16),
      NAMED(BRV_CMD_MUTE, 17),
      NAMED(BRV_CMD_FPS_CAP, 18),
      NAMED(BRV_CMD_REQUEST_SCREENSHOT, 19),
      NAMED(BRV_CMD_BGM_VOLUME, 20),
      NAMED(BRV_CMD_SE_VOLUME, 21),
      NAMED(BRV_CMD_VOICE_VOLUME, 22),
      NAMED(BRV_CMD_CLEAR_IMAGE_CACHE, 23),
      NAMED(BRV_CMD_SHUTDOWN, 24),
      NAMED(BRV_CMD_SAVE_SLOT_DIRECT, 25),
      NAMED(BRV_CMD_LOAD_SLOT_DIRECT, 26),
      NAMED(BRV_CMD_TIME_SCALE, 27),
      NAMED(BRV_CMD_MASTER_VOLUME, 28),
      NAMED(BRV_CMD_SKIP_UNREAD, 29),
      NAMED(BRV_CMD_RESTART, 30),
      NAMED(BRV_CMD_MUTE_ALT, 999),
      NAMED(BRV_LIFECYCLE_RESUME, 1),
      NAMED(BRV_LIFECYCLE_PAUSE_AND_PERSIST, 2),
      NAMED(BRV_LIFECYCLE_PAUSE, 3),
      NAMED(BRV_LIFECYCLE_RESUME_ALT, 4),
      NAMED(BRV_LIFECYCLE_TRIM_MEMORY, 5),
      NAMED(BRV_LIFECYCLE_SILENCE_OUTPUT, 6),
      NAMED(BRV_LIFECYCLE_UNSILENCE_OUTPUT, 7),
  };
  size_t i;
  /* The row count comes from sizeof, so a row added to the table is checked with no other change. */
  for (i = 0; i < sizeof values / sizeof values[0]; ++i) {
    if (values[i].value == values[i].expected) {
      ++passed;
    } else {
      ++failed;
      fprintf(stderr, "%s is %ld, expected %ld\n", values[i].name, values[i].value, values[i].expected);
    }
  }
  /* Event names reach the host as text, so they are compared by content, the same way record_event
     tells request_exit from the others. */
  CHECK(strcmp(BRV_EVENT_CURSOR_APPEARANCE, "cursor_appearance") == 0);
  CHECK(strcmp(BRV_EVENT_SCREENSHOT_REQUEST, "screenshot_request") == 0);
  CHECK(strcmp(BRV_EVENT_TRANSLATION_REQUEST_READY, "translation_request_ready") == 0);
  CHECK(strcmp(BRV_EVENT_REQUEST_EXIT, "request_exit") == 0);
}

/* Reading through memcpy needs no alignment at the offset and no pointer of another type over the
   bytes; the result is in the machine's own byte order. */
static uint32_t u32_at(const unsigned char* base, size_t off) {
  uint32_t v;
  memcpy(&v, base + off, sizeof v);
  return v;
}

static const void* ptr_at(const unsigned char* base, size_t off) {
  const void* v;
  memcpy(&v, base + off, sizeof v);
  return v;
}

/* Reads the descriptor only by raw offsets, as a host that never compiled the header would, so it
   does not depend on the struct declaration. */
static void check_descriptor_bytes(const unsigned char* d) {
  static const size_t null_slots[] = {112, 120, 128, 184, 264, 272};
  size_t off;
  size_t i;
  /* Offset 0 holds the ABI version 2, and the four bytes up to engine_id at 8 must be zero. */
  CHECK(u32_at(d, 0) == 2);
  CHECK(u32_at(d, 4) == 0);
  CHECK(strcmp((const char*)ptr_at(d, 8), "brenvoria") == 0);
  CHECK(strcmp((const char*)ptr_at(d, 16), "brenvoria-android-2") == 0);
  CHECK(u32_at(d, 24) == 1);
  CHECK(u32_at(d, 28) == 1);
  /* Visits each 8-byte slot from 32 up to 280: offset 112 is in null_slots and must be NULL, while
     104 (acquire_frame) must be set. */
  for (off = 32; off < 280; off += 8) {
    int is_null_slot = 0;
    for (i = 0; i < sizeof null_slots / sizeof null_slots[0]; ++i) {
      if (null_slots[i] == off) is_null_slot = 1;
    }
    if (is_null_slot) {
      CHECK(ptr_at(d, off) == NULL);
    } else {
      CHECK(ptr_at(d, off) != NULL);
    }
  }
}

/* What the event callback saw. It calls the status slot from inside the callback: events are
 * raised with no engine lock held, so the slot answers. */
struct Recorder {
  /* The callback receives only user_data, so the descriptor and handle travel here; h is filled
     from create's result. */
  const EnginePluginDescriptor* d;
  PluginHandle* h;
  int exit_events;
  int other_events;
  /* Holds the size field as the status slot left it; drive_engine expects 72, the full record. */
  uint32_t status_size_seen;
};

/* Every event must carry non-null JSON; each one also calls the status slot from inside the
   callback. */
static void record_event(void* user, const char* name, const char* json) {
  struct Recorder* r = (struct Recorder*)user;
  EngineStatus st;
  CHECK(json != NULL);
  if (strcmp(name, BRV_EVENT_REQUEST_EXIT) == 0) {
    ++r->exit_events;
  } else {
    ++r->other_events;
  }
  /* The record is zeroed and its size set to the full 72 bytes before the call, and whatever size
     the slot leaves there is recorded. */
  memset(&st, 0, sizeof st);
  st.size = sizeof st;
  r->d->get_status(r->h, &st);
  r->status_size_seen = st.size;
}

/* Every log call must use a level from BRV_LOG_INFO to BRV_LOG_ERROR (1 to 3), the tag "brenvoria"
   and a non-null message. */
static void record_log(void* user, int32_t level, const char* tag, const char* message) {
  (void)user;
  CHECK(level >= BRV_LOG_INFO && level <= BRV_LOG_ERROR);
  CHECK(tag != NULL && strcmp(tag, "brenvoria") == 0);
  CHECK(message != NULL);
}

/* The slot types as a C host declares its own pointers to them: a slot whose signature drifted
 * fails to compile here. */
typedef PluginHandle* (*CreateFn)(const CreateParams*, const HostCallbacks*);
typedef int32_t (*StartFn)(PluginHandle*);
typedef int32_t (*TickFn)(PluginHandle*, double);
typedef int32_t (*SetOptionFn)(PluginHandle*, const char*, const char*);
typedef void (*DestroyFn)(PluginHandle*);

struct OptionCase {
  const char* key;
  const char* value;
  int32_t result;
};

/* The option slot from C: unknown keys are ignored, invalid values refused, NULL value is the
 * empty text. */
static void set_options(const EnginePluginDescriptor* d, PluginHandle* h) {
  /* For text_scale, "1.5" is accepted while "0", "nan" and NULL are refused; a NULL font_path and
     an unknown key both give OK. */
  static const struct OptionCase cases[] = {
      {"auto_speed", "fast", BRV_RESULT_OK},
      {"font_path", NULL, BRV_RESULT_OK},
      {"text_scale", "1.5", BRV_RESULT_OK},
      {"text_scale", "0", BRV_RESULT_FAIL},
      {"text_scale", "nan", BRV_RESULT_FAIL},
      {"text_scale", NULL, BRV_RESULT_FAIL},
      {"no_such_option", "1", BRV_RESULT_OK},
  };
  const SetOptionFn set_option = d->set_option;
  size_t i;
  for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const int32_t got = set_option(h, cases[i].key, cases[i].value);
    if (got == cases[i].result) {
      ++passed;
    } else {
      ++failed;
      fprintf(stderr, "set_option(%s, %s) gave %d, expected %d\n", cases[i].key,
              cases[i].value != NULL ? cases[i].value : "NULL", (int)got, (int)cases[i].result);
    }
  }
  /* A NULL key is refused, unlike an unknown key, which is accepted. */
  CHECK(set_option(h, NULL, "1") == BRV_RESULT_FAIL);
}

/* Creates an engine on a one-script game in a scratch directory, ticks it before and after
 * start, and destroys it. */
static void drive_engine(const EnginePluginDescriptor* d) {
  /* mkdtemp rewrites the trailing XXXXXX in place, so the template must be a writable array, not a
     pointer to a literal. */
  char root[] = "/tmp/brv-abi-c99-XXXXXX";
  /* The root is 23 characters, so game takes 28, script 38 of its 80 and log_file 29 + 18 = 47 of
     its 96. */
  char game[64], save[64], cache[64], script[80], log_file[96];
  FILE* f;
  CreateParams params;
  HostCallbacks callbacks;
  struct Recorder rec;
  int32_t started;
  /* Copying each slot into a typed local is where a slot whose signature drifted stops compiling. */
  const CreateFn create = d->create;
  const StartFn start = d->start;
  const TickFn tick = d->tick;
  const DestroyFn destroy = d->destroy;

  /* The string literal is a non-null pointer, so !"mkdtemp" is 0 and CHECK records a failure that
     names the call. */
  if (mkdtemp(root) == NULL) {
    CHECK(!"mkdtemp");
    return;
  }
  snprintf(game, sizeof game, "%s/game", root);
  snprintf(save, sizeof save, "%s/save", root);
  snprintf(cache, sizeof cache, "%s/cache", root);
  snprintf(script, sizeof script, "%s/start.qrx", game);
  snprintf(log_file, sizeof log_file, "%s/brenvoria_log.log", cache);
  /* Only the game directory is made here; save and cache are left to the engine, and the log-file
     check after destroy needs cache to exist. */
  CHECK(mkdir(game, 0700) == 0);
  /* The script is created empty, zero bytes. */
  f = fopen(script, "wb");
  CHECK(f != NULL);
  if (f != NULL) fclose(f);

  /* Zeroing rec, callbacks and params leaves every field not set below at zero or NULL, including
     view size and sample rate. */
  memset(&rec, 0, sizeof rec);
  rec.d = d;
  memset(&callbacks, 0, sizeof callbacks);
  callbacks.user_data = &rec;
  callbacks.log = record_log;
  callbacks.event = record_event;
  memset(&params, 0, sizeof params);
  params.game_root = game;
  params.save_root = save;
  params.cache_dir = cache;
  params.settings_json = "{\"bgmVolume\":40}";
  params.fps_cap = 60;

  /* Without a handle no later call can run, so the test stops here. */
  rec.h = create(&params, &callbacks);
  CHECK(rec.h != NULL);
  if (rec.h == NULL) return;
  /* Before start a tick reports the end once; the callback reached the status slot. */
  CHECK(tick(rec.h, 0.016) == BRV_RESULT_OK);
  CHECK(tick(rec.h, 0.016) == BRV_RESULT_OK);
  CHECK(rec.exit_events == 1);
  /* A size of 72 shows the status slot answered from inside the event callback. */
  CHECK(rec.status_size_seen == sizeof(EngineStatus));
  /* Elapsed times that are no time at all still tick without a second report. */
  CHECK(tick(rec.h, -0.5) == BRV_RESULT_OK);
  CHECK(tick(rec.h, HUGE_VAL) == BRV_RESULT_OK);
  CHECK(rec.exit_events == 1);
  /* Starting with an empty script may succeed or fail; either is accepted, but a second start must
     give the same result. */
  started = start(rec.h);
  CHECK(start(rec.h) == started); /* a second start gives the same answer */
  CHECK(started == BRV_RESULT_OK || started == BRV_RESULT_FAIL);
  /* A failed start must leave non-empty error text; after a successful one the next tick returns
     BRV_RESULT_DONE (1). */
  if (started == BRV_RESULT_FAIL) {
    CHECK(d->last_error(rec.h)[0] != '\0');
  } else {
    CHECK(d->tick(rec.h, 0.016) == BRV_RESULT_DONE);
  }
  CHECK(d->set_option(rec.h, "auto_speed", "fast") == BRV_RESULT_OK);
  set_options(d, rec.h);
  /* Destroy comes first because the log file is checked only after it. */
  destroy(rec.h);
  CHECK(access(log_file, F_OK) == 0);

  /* Files go before their directories, since remove on a directory succeeds only once it is empty;
     the results are not checked. */
  remove(log_file);
  remove(cache);
  remove(script);
  remove(game);
  rmdir(save);
  remove(root);
}

/* Checks that need no library run first; a missing argument or a failed dlopen exits with 2, apart
   from the 1 that means failed checks. */
int main(int argc, char** argv) {
  void* lib;
  pv_android_engine_plugin_v1_fn getter;
  pv_android_copy_text_layout_v1_fn copy_layout;
  const EnginePluginDescriptor* d;
  const char* text;
  /* 99 is a sentinel: copy_layout given a NULL first argument must leave it untouched. */
  uint64_t revision = 99;
  char buf[8];

  check_layouts();
  check_named_values();
  if (argc < 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  /* RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here rather than at
     a later call; RTLD_LOCAL keeps the library's symbols out of the global scope. */
  lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  *(void**)(&getter) = dlsym(lib, "pv_android_engine_plugin_v1");
  *(void**)(&copy_layout) = dlsym(lib, "pv_android_copy_text_layout_v1");
  CHECK(getter != NULL);
  CHECK(copy_layout != NULL);
  if (getter == NULL || copy_layout == NULL) return 1;
  d = getter();
  CHECK(d != NULL);
  /* The getter must hand out the same descriptor on every call. */
  CHECK(getter() == d);
  check_descriptor_bytes((const unsigned char*)d);

  /* A C host's first calls: no handle yet. */
  text = d->last_error(NULL);
  /* With no handle, last_error gives empty text rather than NULL. */
  CHECK(text != NULL && text[0] == '\0');
  /* create refuses NULL params and callbacks by returning NULL. */
  CHECK(d->create(NULL, NULL) == NULL);
  CHECK(copy_layout(NULL, &revision, buf, sizeof buf) == -1);
  CHECK(revision == 99);

  drive_engine(d);

  /* The exit status is 0 only when no check failed. */
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
