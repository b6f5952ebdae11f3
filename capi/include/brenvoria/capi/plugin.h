/* The engine's C boundary: the records a host sees, the values it passes and receives, and the
 * contract of every slot. This header is the host's whole view of the engine: a host includes
 * plugin.h alone (the other headers under brenvoria/ are the engine's own and are not
 * installed for hosts).
 *
 * Everything here is plain C99 so that a host written in C includes it as it is. All records
 * are little-endian with natural alignment; their sizes and offsets are part of the ABI and
 * hold for 64-bit targets (arm64, x86-64), where pointers and size_t are 8 bytes.
 *
 * Conventions every slot shares
 * - Handle. Every slot whose first parameter is a PluginHandle accepts NULL and then returns its
 *   failure value at once without touching anything (-1 for int32_t slots unless the slot says
 *   otherwise, false, NULL, nothing for void slots).
 * - Result codes of int32_t slots: BRV_RESULT_DONE (1) done, copied or true; BRV_RESULT_OK (0)
 *   plain success, nothing to do or nothing available; BRV_RESULT_FAIL (-1) missing handle,
 *   failure or an internal failure caught at the boundary; BRV_RESULT_TOO_SMALL (-2) the
 *   caller's buffer is missing or too small, and nothing was copied. Each slot below lists
 *   the codes it uses.
 * - Texts are UTF-8. A text of n bytes copied into a host buffer needs n + 1 bytes: the engine
 *   always writes the terminating NUL.
 * - Pointers passed in (records, strings, buffers) are read or written only during the call;
 *   the engine keeps no pointer into host memory. Pointers handed out (the lent frame, the
 *   last-error text, the descriptor's strings) stay the engine's; their lifetimes are stated
 *   per slot.
 * - Threads and locks. The engine starts no thread of its own. Slots may be called from any
 *   host thread; the slots of one handle serialize on that engine's lock, so a slot waits while
 *   another thread ticks the same engine. pull_audio takes no engine lock and is meant for the
 *   audio thread. The slots without a handle (probe_game, read_save_info, create) and the
 *   exported getter take no engine's lock.
 * - Callbacks. The engine calls the host's log callback on the thread of the slot call that
 *   logged, while it holds that engine's lock. While a log callback runs, every slot that takes
 *   a handle and is called on that thread, for any handle, returns its failure value at once
 *   instead of waiting for a lock (BRV_RESULT_FAIL for int32_t slots, false, nothing for void
 *   slots, silence from pull_audio, nothing written by get_status, nothing done by destroy);
 *   last_error returns the text already stored without waiting. Event callbacks are raised with
 *   no engine lock held, after the slot's engine work, and may call any slot. The strings a
 *   callback receives are valid only during the call.
 * - Nothing in the engine unwinds through the boundary: an internal failure becomes the slot's
 *   failure value (and for the engine work that runs under the lock, an engine fault whose text
 *   last_error reports).
 * - JSON the engine writes is compact (no blanks) UTF-8, its object members in byte order
 *   unless a report says otherwise. A report slot whose buffer is missing or too small copies
 *   no part of the report and says so (each slot below says how), so a host grows its buffer
 *   and asks again. */
#ifndef BRENVORIA_CAPI_PLUGIN_H
#define BRENVORIA_CAPI_PLUGIN_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BRV_PLUGIN_ABI_VERSION 2u

/* ---- Values the host passes and receives */

/* Results of the int32_t slots (see the conventions above). */
enum {
  BRV_RESULT_DONE = 1,
  BRV_RESULT_OK = 0,
  BRV_RESULT_FAIL = -1,
  BRV_RESULT_TOO_SMALL = -2
};

/* Levels of the log callback; its tag is always the engine id "brenvoria". */
enum {
  BRV_LOG_INFO = 1,
  BRV_LOG_WARNING = 2,
  BRV_LOG_ERROR = 3
};

/* Names of the events raised through the event callback; each payload is a JSON object. */
/* BRV_EVENT_CURSOR_APPEARANCE: raised by tick when the cursor's visibility or image changed;
 * the host draws the cursor itself. Payloads: {"visible":false} hide it; {"visible":true} show
 * the host's own cursor; {"visible":true,"clearImage":true} drop the image sent before and show
 * the host's own; or, for an image of at most 256 x 256 pixels,
 * {"height":H,"hotspot_x":X,"hotspot_y":Y,"rgba_base64":"...","visible":true,"width":W}, where
 * rgba_base64 is the W * H * 4 RGBA bytes (rows top to bottom, no padding) in standard Base64
 * ('+' and '/', '=' padding, no line breaks). */
#define BRV_EVENT_CURSOR_APPEARANCE "cursor_appearance"
#define BRV_EVENT_SCREENSHOT_REQUEST "screenshot_request"           /* {} */
#define BRV_EVENT_TRANSLATION_REQUEST_READY "translation_request_ready" /* {} */
#define BRV_EVENT_REQUEST_EXIT "request_exit"                       /* {}; raised once per handle */

/* EngineStatus: the two forms and the flag bits. */
#define BRV_STATUS_SIZE_SHORT 40u         /* offsets 0..39 */
#define BRV_STATUS_SIZE_LONG 72u          /* the whole record */
#define BRV_STATUS_FLAG_STARTED 8u        /* start has succeeded on this handle */

/* HostFrame.format */
#define BRV_FRAME_FORMAT_RGBA8 1

/* InputEvent.kind; other kinds are ignored. */
enum {
  BRV_INPUT_POINTER_MOVE = 0,     /* x, y: position in frame pixels */
  BRV_INPUT_TOUCH = 1,            /* value: BRV_PRESS_*, any other value cancels; x, y: position */
  BRV_INPUT_MOUSE_BUTTON = 2,     /* code: BRV_MOUSE_*; value: BRV_PRESS_*; x, y: position */
  BRV_INPUT_WHEEL = 3,            /* code: BRV_WHEEL_HORIZONTAL is ignored; axis: delta in steps */
  BRV_INPUT_KEY = 4,              /* code: USB HID usage (below); value: 0 released, other pressed */
  BRV_INPUT_GAMEPAD_BUTTON = 5,   /* code: BRV_PAD_*; value: 0 released, other pressed */
  BRV_INPUT_GAMEPAD_AXIS = 6,     /* code: BRV_PAD_AXIS_*; axis: position -1..1 */
  BRV_INPUT_COMMAND = 7,          /* code: BRV_CMD_*; value: the command's value */
  BRV_INPUT_POINTER_CAPTURE = 8,  /* value: capture on (non-zero) or off */
  BRV_INPUT_POINTER_DELTA = 9,    /* x, y: relative move in frame pixels */
  BRV_INPUT_POINTER_PRESENCE = 10 /* value: 0 the pointer left, other present; x, y: position */
};

/* USB HID keyboard usages BRV_INPUT_KEY honours; every other usage is ignored: letters 4..29,
 * digits 30..39, Enter 40, Escape 41, Backspace 42, Tab 43, Space 44, F1..F12 58..69, Home 74,
 * Page Up 75, Delete 76, End 77, Page Down 78, Right 79, Left 80, Down 81, Up 82, keypad Enter
 * 88, keypad digits 89..98 (as the digit keys), Control 224/228, Shift 225/229, Alt 226/230. */

/* InputEvent.value of touches and mouse buttons. Any other value cancels a touch and releases
 * the given mouse button; BRV_PRESS_UP of a mouse button releases every held button. */
enum {
  BRV_PRESS_DOWN = 1,
  BRV_PRESS_MOVE = 2,
  BRV_PRESS_UP = 3
};

/* InputEvent.code of BRV_INPUT_MOUSE_BUTTON; other codes count as the left button. */
enum {
  BRV_MOUSE_NONE = 0, /* a move only */
  BRV_MOUSE_LEFT = 1,
  BRV_MOUSE_MIDDLE = 2,
  BRV_MOUSE_RIGHT = 3
};

/* InputEvent.code of BRV_INPUT_WHEEL; every other code is the vertical wheel. */
#define BRV_WHEEL_HORIZONTAL 1

/* InputEvent.code of BRV_INPUT_GAMEPAD_BUTTON: the compact numbers. The platform key codes
 * 96, 97, 99, 100, 102/104, 103/105, 108 and 19..22 are accepted for the same buttons. */
enum {
  BRV_PAD_CONFIRM = 0,
  BRV_PAD_CANCEL = 1,
  BRV_PAD_SKIP = 2,
  BRV_PAD_FAST_FORWARD = 3,
  BRV_PAD_SCROLL_BACK = 4,
  BRV_PAD_HOLD_FAST_FORWARD = 5,
  BRV_PAD_MENU = 7,
  BRV_PAD_UP = 8,
  BRV_PAD_DOWN = 9,
  BRV_PAD_LEFT = 10,
  BRV_PAD_RIGHT = 11
};

/* InputEvent.code of BRV_INPUT_GAMEPAD_AXIS; a direction is held from 0.5 on. */
enum {
  BRV_PAD_AXIS_X = 0,
  BRV_PAD_AXIS_Y = 1,
  BRV_PAD_AXIS_LEFT_TRIGGER = 4,  /* scroll back */
  BRV_PAD_AXIS_RIGHT_TRIGGER = 5, /* hold fast-forward */
  BRV_PAD_AXIS_HAT_X = 15,
  BRV_PAD_AXIS_HAT_Y = 16
};

/* Host command ids for the command slot and BRV_INPUT_COMMAND. "Toggle or set": a negative
 * value inverts the flag, any other value sets it to value != 0. Volumes are per mille. */
enum {
  BRV_CMD_CLICK = 1,               /* value ignored */
  BRV_CMD_RIGHT_CLICK = 2,         /* value ignored */
  BRV_CMD_FAST_FORWARD = 3,        /* toggle or set */
  BRV_CMD_HOLD_FAST_FORWARD = 4,   /* value != 0 */
  BRV_CMD_AUTO_MODE = 5,           /* toggle or set */
  BRV_CMD_AUTO_SPEED = 6,          /* clamped to 10..1000 */
  BRV_CMD_SKIP_MODE = 7,           /* toggle or set */
  BRV_CMD_SCROLL_BACK = 8,
  BRV_CMD_FOCUS_PREV = 9,
  BRV_CMD_FOCUS_NEXT = 10,
  BRV_CMD_KEY_LEFT_PREV = 11,      /* value: pressed */
  BRV_CMD_KEY_RIGHT_NEXT = 12,     /* value: pressed */
  BRV_CMD_SELECT_CHOICE = 13,      /* value: 1-based choice */
  BRV_CMD_BACK_BUTTON = 14,
  BRV_CMD_SAVE_SLOT = 15,          /* value: slot; negative acts as a right click; -1 when the save fails */
  BRV_CMD_LOAD_SLOT = 16,          /* value: slot; negative acts as a right click; -1 when the load fails */
  BRV_CMD_MUTE = 17,               /* toggle or set */
  BRV_CMD_FPS_CAP = 18,            /* 0 or less: 60 frames per second; else at most 240 */
  BRV_CMD_REQUEST_SCREENSHOT = 19, /* the next tick raises BRV_EVENT_SCREENSHOT_REQUEST */
  BRV_CMD_BGM_VOLUME = 20,         /* clamped to 0..1000 */
  BRV_CMD_SE_VOLUME = 21,          /* clamped to 0..1000 */
  BRV_CMD_VOICE_VOLUME = 22,       /* clamped to 0..1000 */
  BRV_CMD_CLEAR_IMAGE_CACHE = 23,
  BRV_CMD_SHUTDOWN = 24,           /* as the persist slot */
  BRV_CMD_SAVE_SLOT_DIRECT = 25,   /* value: slot (negative gives 0); -1 when the save fails */
  BRV_CMD_LOAD_SLOT_DIRECT = 26,   /* value: slot (negative gives 0); -1 when the load fails */
  BRV_CMD_TIME_SCALE = 27,         /* clamped to 1..16 */
  BRV_CMD_MASTER_VOLUME = 28,      /* clamped to 0..1000 */
  BRV_CMD_SKIP_UNREAD = 29,        /* toggle or set */
  BRV_CMD_RESTART = 30,            /* boots the game again; -1 when the boot fails */
  BRV_CMD_MUTE_ALT = 999           /* a second id for BRV_CMD_MUTE */
};

/* Events of the lifecycle slot; 0 and other values do nothing. */
enum {
  BRV_LIFECYCLE_RESUME = 1,
  BRV_LIFECYCLE_PAUSE_AND_PERSIST = 2, /* as pause, and persists */
  BRV_LIFECYCLE_PAUSE = 3,             /* stops engine work and audio, forgets held input */
  BRV_LIFECYCLE_RESUME_ALT = 4,        /* as resume */
  BRV_LIFECYCLE_TRIM_MEMORY = 5,       /* drops the image cache */
  BRV_LIFECYCLE_SILENCE_OUTPUT = 6,    /* pull_audio gives silence (and still consumes) */
  BRV_LIFECYCLE_UNSILENCE_OUTPUT = 7
};

/* ---- Records */

/* Opaque engine handle, owned by the host between create and destroy. */
typedef struct PluginHandle PluginHandle;

/* The host's callback table (48 bytes). create copies it, so the host's table need not outlive
 * the call; a NULL table or a NULL function means no such callback. */
typedef struct HostCallbacks {
  void* user_data; /* passed back as the first argument of every callback */
  /* level: BRV_LOG_*; tag: "brenvoria". See "Callbacks" above for the thread and lock. */
  void (*log)(void* user_data, int32_t level, const char* tag, const char* message);
  /* name: BRV_EVENT_*; json: the payload. Raised with no engine lock held. */
  void (*event)(void* user_data, const char* name, const char* json);
  uint64_t unused[3];
} HostCallbacks;

/* Creation arguments (96 bytes), read only during create. Words marked unused are the host's
 * and never read. */
typedef struct CreateParams {
  uint64_t unused0;
  const char* game_root;     /* required, absolute */
  const char* save_root;     /* required, absolute */
  const char* cache_dir;     /* optional (NULL or empty: none); the log file goes here */
  const char* font_path;     /* optional directory of the host's fonts */
  uint64_t unused1[3];
  const char* settings_json; /* optional settings document (a JSON object) */
  int32_t sample_rate;       /* output rate in Hz; 0 or less means 44100 */
  int32_t view_width;
  int32_t view_height;
  int32_t fps_cap;           /* 0 means 60; at most 240 */
  float text_scale;          /* used when positive and finite, clamped to 0.5..2 */
  int32_t start_muted;       /* non-zero: the engine starts muted */
} CreateParams;

/* Status record (72 bytes; the short form is its first 40 bytes). The caller sets `size` to
 * the size of its record first: 0 or 72 and above select the long form (72 bytes written),
 * 40..71 the short form (40 bytes written), and 1..39 is too small for either, so nothing
 * is written. The engine writes the size of the form it wrote back into `size`. */
typedef struct EngineStatus {
  uint32_t size;
  uint32_t running;      /* 1 booted and not halted */
  uint32_t paused;       /* 1 while paused by the lifecycle slot */
  uint32_t flags;        /* BRV_STATUS_FLAG_* */
  uint32_t frame_width;  /* of the last published frame; 0 before the first */
  uint32_t frame_height;
  uint32_t auto_mode;    /* 1 while auto mode is on */
  uint32_t fast_forward; /* 1 while fast-forward is on */
  uint64_t frame_count;  /* ticks completed */
  /* Long form only: */
  uint64_t frames_timed;          /* frames counted by the pacing statistics */
  uint64_t frame_time_ns;         /* total nanoseconds between them (gaps over 0.5 s skipped) */
  uint64_t max_frame_interval_ns; /* longest interval since the previous long read; reset by this read */
  uint64_t reserved_one;          /* always 1 */
} EngineStatus;

/* A frame lent to the host (48 bytes). */
typedef struct HostFrame {
  const uint8_t* pixels; /* RGBA rows of width * 4 bytes without padding; the engine's memory */
  uint32_t width;
  uint32_t height;
  int32_t stride;        /* width * 4 */
  int32_t format;        /* BRV_FRAME_FORMAT_RGBA8 */
  uint64_t generation;   /* frames published so far; a new value means a new picture */
  uint64_t reserved0;
  uint64_t reserved1;
} HostFrame;

/* One input event (24 bytes); the meaning of each field depends on `kind` (BRV_INPUT_*). */
typedef struct InputEvent {
  uint32_t kind;
  int32_t code;
  int32_t value;
  float x;
  float y;
  float axis;
} InputEvent;

/* The plug-in descriptor (280 bytes), static and read-only for as long as the library is
 * loaded, as are its two strings. The six NULL words are part of the ABI. */
typedef struct EnginePluginDescriptor {
  uint32_t abi_version; /* BRV_PLUGIN_ABI_VERSION */
  uint32_t padding;
  const char* engine_id; /* "brenvoria" */
  const char* build_id;
  uint32_t word_a; /* always 1; its meaning is the host's */
  uint32_t word_b; /* always 1 */

  /* Reports on a game directory as JSON. Any thread, any time (also before create); no lock.
   * Returns the report's status word: 1 a usable game, -1 a game that can't start (the report
   * says why) or a failure inside the slot (nothing written), 0 no game found or a missing,
   * empty or non-UTF-8 path (nothing written then); BRV_RESULT_TOO_SMALL when out and a
   * non-zero cap are given and cap cannot hold the report and its NUL. With out NULL or cap 0
   * only the status word is returned. `reserved` is not read.
   * The report, no game: {"broken":false,"engine":"brenvoria","missing":[reason],"valid":false}.
   * A game: "archive_count", "archive_format" ("vf" or "loose"), "archives" (paths), "broken",
   * "data_dir", "encoding", "engine", "has_qjn", "height", "missing" (problems found),
   * "qjn_version", "qrx_count", "save_count", "save_dir", "startup_script", "title", "valid",
   * "vfs_entry_count", "width". */
  int32_t (*probe_game)(const char* game_dir, const void* reserved, char* out, size_t cap);
  /* Reports on a save file's bytes as JSON. request_json (optional) names the save with the
   * first non-empty string of "file_name", "name", "path". Any thread, any time; no lock.
   * A NULL data pointer counts as empty data. BRV_RESULT_DONE copied; BRV_RESULT_OK no report
   * (neither the bytes nor the name look like a save); BRV_RESULT_TOO_SMALL out missing, cap 0
   * or too small; BRV_RESULT_FAIL a failure inside the slot.
   * The report: "comment", "complete" (the data holds a usable state), "engine", "format"
   * ("PVBVSAVE1" for this engine's saves, "VmSaveState", "StatusNNN" for a status file),
   * "has_thumbnail", "script", "shared" (a status or data file, not a numbered save), "size"
   * (bytes), "slot" (integer or null), "subtitle", "timestamp", "title"; this engine's saves
   * add "thumbnail_png_base64" (a PNG in standard Base64, or ""). */
  int32_t (*read_save_info)(const unsigned char* data, size_t data_len, const char* request_json, char* out,
                            size_t cap);
  /* Builds an engine; the game itself is opened by start. Any thread. Returns the handle, or
   * NULL: then last_error(NULL) on this same thread gives the reason (a NULL params gives
   * none). Both records and every string in them are read only during the call.
   * The settings document (CreateParams.settings_json) is a JSON object; anything else counts
   * as empty. Keys are matched exactly; unknown keys and values of another type are ignored;
   * paths are trimmed and one that names nothing is ignored; a font or overlay that fails is
   * reported through last_error(h) and creation goes on. Where two keys are named, the first
   * present wins.
   *   "effects": false, or "no_effect": true   no screen transitions
   *   "fast_text": true                        text appears at once
   *   "skip_unread", "skip_unseen", "unread_skip": true   skipping also skips unread text
   *   "encoding" (text)       the game's text encoding: "auto" (the default), "sjis", "cp949",
   *                           "gbk", "big5", "cp1251", "utf8" and their usual aliases
   *   "font_path" (text)      a font file tried first for the game's text
   *   "system_fallback_fonts" (array of texts)  further font files
   *   "translation_fonts_dir" (text)  a directory of fonts for translated text
   *   "custom_font_policy" or "customFontPolicy" (text), "custom_font_path" or
   *   "customFontPath" (text), "translation_font_path" or "translationFontPath" (text): as the
   *                           set_option keys of the same snake-case names
   *   "prepared_overlay_path" (text)  a translation overlay file loaded at start
   *   "musicVolume", "bgmVolume", "music_volume", "bgm_volume"; "soundVolume", "seVolume",
   *   "sound_volume", "se_volume"; "voiceVolume", "voice_volume": a volume, every key present
   *                           applied in this order: an integer is a percentage (0..100, more
   *                           counts as 100), a fraction up to 1 a share (0.5 is half), a text
   *                           as for set_option
   *   "autoSpeed" or "auto_speed": an integer clamped to 10..1000, or a text as for set_option */
  PluginHandle* (*create)(const CreateParams* params, const HostCallbacks* callbacks);
  /* Opens and boots the game; called once before the first tick. Takes the engine lock.
   * BRV_RESULT_OK booted (or already booted); BRV_RESULT_FAIL missing handle or the boot
   * failed (last_error(h) gives the reason). */
  int32_t (*start)(PluginHandle* h);
  /* Advances the game by dt_seconds (negative, infinite or NaN count as 1/60; at most 0.25 s is
   * stepped) and publishes a frame when one is due. Called once per host frame, from the thread
   * that drives the engine. Takes the engine lock for the step, raises events after releasing it.
   * BRV_RESULT_DONE the game runs (also while paused); BRV_RESULT_OK not started, halted, or the
   * game ended in this tick (BRV_EVENT_REQUEST_EXIT is raised once); BRV_RESULT_FAIL missing
   * handle or an engine fault, now or earlier (last_error(h) gives it; every later tick fails
   * until BRV_CMD_RESTART or a successful load). */
  int32_t (*tick)(PluginHandle* h, double dt_seconds);
  /* Reports a change of the host application's state: BRV_LIFECYCLE_*. Any thread; takes the
   * engine's locks one after another, never two at once. */
  void (*lifecycle)(PluginHandle* h, uint32_t event);
  /* Makes the on-disk state durable now: rewrites "save.dat" in the save root (the game's
   * persistent variables and read text, once started), syncs every save file listed there
   * (the numbered saves and the data files) to storage, and rewrites "brenvoria_log.log" (the
   * last 64 log lines) in the cache directory when there is one. Save files themselves are
   * written when the game or a BRV_CMD_SAVE_* command saves. Takes the engine lock. BRV_RESULT_OK done;
   * BRV_RESULT_FAIL missing handle or something could not be made durable. */
  int32_t (*flush)(PluginHandle* h);
  /* Persists once, writing what flush writes, and halts the game (as BRV_CMD_SHUTDOWN): later
   * ticks return BRV_RESULT_OK and raise BRV_EVENT_REQUEST_EXIT. A second call, or one after an
   * engine fault, writes nothing. Takes the engine lock. */
  void (*persist)(PluginHandle* h);
  /* Stops audio, persists unless already halted, and frees the engine. The last call on the
   * handle: no other slot may run on it while destroy runs or afterwards, pull_audio on the
   * audio thread included. The lent frame and the last-error text die with it. */
  void (*destroy)(PluginHandle* h);
  /* Lends the newest published frame without copying it. Takes the engine lock, then the
   * handle's own lock. true: *out is filled and the pixels stay valid and unchanged (readable
   * on any thread) until the next successful acquire_frame on this handle or destroy; false:
   * no frame yet, or the handle or out is missing (a frame lent earlier stays lent). */
  bool (*acquire_frame)(PluginHandle* h, HostFrame* out);
  void* null_112;
  void* null_120;
  void* null_128;
  /* Fills out with `frames` interleaved stereo frames of 16-bit samples (frames * 2 values) at
   * the creation's sample rate. Meant for the audio thread: takes no engine lock and may run
   * while other slots run, but not during or after destroy. A NULL handle, a muted or paused
   * engine or silenced output give silence; frames of 0 or less or a NULL out write nothing.
   * `reserved` is not read. The ticks fill a ring with the audio of the game time they play;
   * a pull takes the oldest waiting frames. Pulling more than is waiting: the frames waiting,
   * then silence for the rest (nothing is stretched or repeated). Pulling less: the rest waits
   * for the next pull, up to half the ring (rate rounded up to a power of two, halved, in
   * samples: 16384 frames at 44100 Hz, about 0.37 s); audio made while that much waits is
   * dropped. So pull about what the ticks played (rate * dt frames per tick). */
  void (*pull_audio)(PluginHandle* h, int16_t* out, size_t reserved, int32_t frames);
  /* Passes one input event (BRV_INPUT_*; keys as USB HID usages, see above), read during the
   * call. Any thread; takes the engine lock. A NULL event does nothing. */
  void (*input)(PluginHandle* h, const InputEvent* event);
  /* Presses and releases the keys of a short UTF-8 text (at most 4096 bytes): a line break
   * (LF, CR or CR LF) confirms, a space toggles skip mode, '1'..'9' pick a choice; every other
   * character is ignored. Any thread; takes the engine lock. */
  void (*send_keys)(PluginHandle* h, const char* utf8);
  /* Forgets every held key, button, touch and axis. Any thread; takes the engine lock. */
  void (*reset_input)(PluginHandle* h);
  /* Runs one host command (BRV_CMD_*). Any thread; takes the engine lock. BRV_RESULT_OK done;
   * BRV_RESULT_FAIL missing handle, an unknown id, or a save, load or restart that failed. */
  int32_t (*command)(PluginHandle* h, int32_t id, int32_t value);
  /* Passes the view size (stored only: the frame keeps the game's size), the frame-rate cap
   * (negative: unchanged; 0: 60; at most 240) and the text scale (used when positive and
   * finite, clamped to 0.5..2). Takes the engine lock. BRV_RESULT_OK, or BRV_RESULT_FAIL for a
   * missing handle. */
  int32_t (*set_view)(PluginHandle* h, int32_t width, int32_t height, int32_t fps, float scale);
  void* null_184;
  /* Turns the translation service and the translated display on or off. enabled != 0: the
   * host translates, so the engine asks for the lines it lacks. second_flag != 0: translated
   * text is shown (0 shows the game's own text and drops pending requests); requests are made
   * only while both are set. generation: a non-zero value other than the last one starts a new
   * generation: translations submitted so far are forgotten and pending requests dropped (a
   * prepared overlay stays); 0 or the same value changes nothing. Requests carry it, and a
   * submission naming another non-zero generation is ignored. Kept for start when called
   * before. Takes the engine lock; may raise BRV_EVENT_TRANSLATION_REQUEST_READY.
   * BRV_RESULT_OK, or BRV_RESULT_FAIL for a missing handle. */
  int32_t (*translation_configure)(PluginHandle* h, int32_t enabled, int32_t second_flag, uint64_t generation);
  /* Copies the pending translation request (JSON); it is not consumed. Takes the engine lock.
   * BRV_RESULT_DONE copied; BRV_RESULT_OK nothing pending (out gets ""); BRV_RESULT_TOO_SMALL;
   * BRV_RESULT_FAIL missing handle. One request is offered at a time, the dialogue line first:
   *   {"entry_kind":0,"generation":G,"kind":"unit","next":[up to 4 lines the script shows
   *    next],"rule":0,"serial":N,"source":"the line","speaker":"the name"}  ("next" and
   *    "speaker" left out when empty)
   *   {"entry_kind":2,"generation":G,"kind":"options","options":["choice",...],"rule":0,
   *    "serial":N}
   *   {"generation":G,"items":[{"entry_kind":K,"id":"bN_0","rule":0,"source":"label"},...],
   *    "kind":"batch","serial":N}  (up to 16 interface labels; items keep this member order)
   * serial is the request id the answer names. */
  int32_t (*get_translation_text)(PluginHandle* h, char* out, size_t cap);
  /* Hands in a translation (UTF-8 JSON, read during the call); before start it is checked as
   * below, queued (up to 128) and applied at boot. Takes the engine lock. BRV_RESULT_OK accepted;
   * BRV_RESULT_FAIL missing handle or text, empty or not valid UTF-8 (last_error(h) unchanged),
   * or, with the reason in last_error(h) and the same text before and after start: text that is
   * not JSON, a document over 8 MiB, a document holding any string over 8 KiB, a rejected
   * submission, or a full queue before start.
   * A document that is JSON but not an object with members ("{}", "[1,2,3]", "7") is accepted
   * as an answer without a translation: it uses up the pending line, which is not requested
   * again until translation_configure sets a new generation.
   * A load by host command (BRV_CMD_LOAD_SLOT and the like) builds the request of the loaded
   * line at once but raises no event itself: BRV_EVENT_TRANSLATION_REQUEST_READY for it is raised
   * by the next call that checks for a pending request, which is whichever of tick,
   * submit_translation, translation_configure and start comes first.
   * The document, an object: "generation" (optional; another non-zero generation than the
   * configured one makes the engine ignore it), "target_language", "source_language" (texts),
   * and by "kind":
   *   "prefetch": "source" (the text as the game shows it), "text" (its translation),
   *     "speaker_source" and "speaker" (a name and its translation): known before it shows
   *   "config": "enabled" (boolean), "display_mode" ("replace", "original" or "compare"),
   *     "font_path" (text or null), "translation_fonts_dir", "prepared_overlay_path" (texts),
   *     "font_face_index" (integer)
   *   an answer, "serial" naming the request (0: the pending one): "options" (array, one
   *     translation per choice), "items" (array of {"id","source","text"}), or for the
   *     dialogue line "text" and "speaker"; "translated" and "translated_text" are accepted
   *     for "text", "translated_speaker" for "speaker". */
  int32_t (*submit_translation)(PluginHandle* h, const char* utf8_json);
  /* Copies the current dialogue line: its id to *id (optional), the speaker to a (optional:
   * NULL or a_cap 0 skips it) and the text to b; the line is not consumed. Takes the engine
   * lock. BRV_RESULT_DONE copied; BRV_RESULT_OK no line yet (also for a NULL handle);
   * BRV_RESULT_TOO_SMALL a buffer too small or b missing (*id is already stored);
   * BRV_RESULT_FAIL an unusable handle. */
  int32_t (*get_translation_request)(PluginHandle* h, uint64_t* id, char* a, size_t a_cap, char* b, size_t b_cap);
  /* Fills *out in the form its `size` word selects (see EngineStatus): 1..39 writes nothing.
   * Takes the engine lock, then the handle's view lock. A missing handle or out writes
   * nothing. */
  void (*get_status)(PluginHandle* h, EngineStatus* out);
  /* Writes the engine-state report (compact JSON, for diagnostics: counts, names, positions,
   * recent log lines with host paths masked). Takes the engine lock. Returns its length
   * without the NUL; BRV_RESULT_TOO_SMALL out missing, cap 0 or cap not above the length;
   * BRV_RESULT_FAIL missing handle. Top-level members: "abiVersion" (1), "capture" ("status":
   * "ok", "paused" or "fault_cached"; "truncated"; ...), "data", "engineId", "engineSpecific",
   * "engineVariant", "engineVersion", "execution" ("phase", script, call stack, "waitState"), "faultContext"
   * (recent errors and log lines), "io", "media", "schema" ("pantoviel.engine_state.v1").
   * Beyond 256 KiB the component list (engineSpecific.components) is left out and
   * capture.truncated is true. */
  int32_t (*engine_state_json)(PluginHandle* h, char* out, size_t cap);
  /* Copies the newest published frame (RGBA, width * height * 4 bytes) into dst. Takes the
   * engine lock. *width and *height (each optional) get the frame size whenever the handle is
   * usable, also with the results 0 and -2. BRV_RESULT_DONE copied; BRV_RESULT_OK no frame yet
   * (also for a NULL handle); BRV_RESULT_TOO_SMALL dst missing or cap too small;
   * BRV_RESULT_FAIL called from inside a log callback. */
  int32_t (*copy_frame)(PluginHandle* h, void* dst, size_t cap, int32_t* width, int32_t* height);
  /* Never NULL; an empty text when nothing failed. With a NULL handle: the calling thread's own
   * text, which only a failed create writes, so read the reason of a failed create on the
   * thread that called it. With a handle: the engine's text (a fault, the last logged error,
   * a failed start or option), read under the engine lock; the pointer stays valid until the
   * next slot call on this handle or destroy, so copy the text before calling again. From
   * inside a log callback: the text stored before the line being logged, without waiting for
   * any lock; copy it before the callback returns. */
  const char* (*last_error)(PluginHandle* h);
  /* Sets one option by key and value (both read during the call; a NULL value is ""). Takes
   * the engine lock. A running game takes the change at once and shows a font, scale or
   * tracking change in a new frame. BRV_RESULT_OK applied, or an unknown key (ignored);
   * BRV_RESULT_FAIL missing handle or key, or an invalid value (nothing changed). Keys are
   * matched exactly; values are trimmed, words compared ignoring ASCII case:
   *   "bgm_volume"/"music_volume", "se_volume"/"sound_volume", "voice_volume": per mille; an
   *     integer up to 100 is a percentage, above it per mille (at most 1000); a number with a
   *     '.' is a share up to 1, else a percentage ("0.5" and "50" are both 500)
   *   "mute_audio", "skip_unread"/"skip_unseen", "text_layout_tracking", "integer_scaling"/
   *     "brenvoria.integerScaling"/"brenvoria.integer_scaling": 1/on/yes/true or 0/off/no/false
   *   "auto_speed": slow (200), normal/medium/default (100), fast (50) or an integer 10..1000
   *   "text_scale": a positive number, clamped to 0.5..2
   *   "custom_font_path": a font file for the game's text ("" returns to the game's fonts);
   *     BRV_RESULT_FAIL when it names no file (or, on a running game, no usable font)
   *   "custom_font_policy": 1/true/force/forceall/force_all: the custom font replaces the
   *     game's bitmap fonts too; anything else: text in a bitmap font keeps it
   *   "font_path"/"translation_font_path"/"translation_fonts_dir": a font file or directory
   *     for translated text; a path that names nothing is ignored (BRV_RESULT_OK)
   *   "text_layout_tracking" holds only on a running game. */
  int32_t (*set_option)(PluginHandle* h, const char* key, const char* value);
  void* null_264;
  void* null_272;
} EnginePluginDescriptor;

/* ---- The two exported entry points */

/* Returns the static descriptor; the same address on every call, from any thread. */
const EnginePluginDescriptor* pv_android_engine_plugin_v1(void);
/* Copies the text-layout snapshot (JSON) of the text on screen and stores its revision in
 * *revision (optional). Takes the engine lock. Returns the document's length without the NUL:
 * with out NULL it only asks the size (nothing written; allocate length + 1);
 * BRV_RESULT_TOO_SMALL when cap is not above the length (out gets "" when cap > 0);
 * BRV_RESULT_OK with out "" when no text is on screen, or when no game runs (*revision 0);
 * BRV_RESULT_FAIL for a missing handle. The revision moves only when what the document shows
 * changes. The document (at most 256 KiB; members in this order):
 *   {"schema":1,"sequence":REVISION,"canvas_width":W,"canvas_height":H,"blocks":[
 *    {"block_id":"...","role":"dialogue|speaker|choice|ui","writing_mode":"ltr|rtl|vertical_rl",
 *     "utf8_text":"...","clusters":[{"s":S,"e":E,"x":X,"y":Y,"w":W,"h":H},...]},...]}
 * where each cluster is bytes [s, e) of utf8_text and its box in frame pixels (one decimal). */
int32_t pv_android_copy_text_layout_v1(PluginHandle* h, uint64_t* revision, char* out, size_t cap);

typedef const EnginePluginDescriptor* (*pv_android_engine_plugin_v1_fn)(void);
typedef int32_t (*pv_android_copy_text_layout_v1_fn)(PluginHandle* h, uint64_t* revision, char* out, size_t cap);

#ifdef __cplusplus
}
#endif

#endif /* BRENVORIA_CAPI_PLUGIN_H */
