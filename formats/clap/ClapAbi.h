/*
 * Declares the CLAP interface as plain C records of data and function pointers. A host finds the
 * library's clap_entry, initializes it with the library's path, asks it for the factory by id and
 * creates plug-ins through that factory, handing each one its clap_host record. Everything beyond
 * the core record is an extension: each side asks the other by id string through get_extension and
 * gets back a record of function pointers, or null when the extension is not supported. Audio and
 * events meet in clap_process, which carries each block's buffers and event lists. The static
 * asserts at the end pin the offsets that other compilers must agree on.
 */
#pragma once
// The CLAP plug-in interface, declared from its published description: the
// entry, the plug-in factory, the plug-in and host records, events, audio
// buffers, streams and the extensions this project uses. Layouts, ids and the
// order of the function pointers are those the interface publishes; only what
// the adapter (formats/clap) and the host (hostkit) use is declared.
// Plain C layout: every record is read by code built with other compilers.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
// On 32-bit Windows every function pointer names the C calling convention explicitly, so code
// built with another default convention still matches; elsewhere the macro is empty.
#define CLAP_ABI __cdecl
#else
#define CLAP_ABI
#endif

extern "C" {

using clap_id = uint32_t;
// The largest id is reserved to mean none, so a real id must stay below it.
constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

// Capacities of the char arrays the plug-in fills; the text must end in a null inside them, so at
// most 255 and 1,023 characters.
constexpr size_t CLAP_NAME_SIZE = 256;
constexpr size_t CLAP_PATH_SIZE = 1024;

struct clap_version {
  uint32_t major, minor, revision;
};
// The interface version this code is written against; hosts and plug-ins of
// any 1.x version talk to each other.
constexpr clap_version CLAP_VERSION = {1, 2, 2};
// Only the major number decides: 1.0 and 1.2.2 pass with each other, and a record with major 0 is
// refused.
constexpr bool clap_version_is_compatible(clap_version v) { return v.major >= 1; }

// ---------------------------------------------------------------- events

struct clap_event_header {
  // Lets a reader know the length of an event whose type it does not handle, so it can skip that
  // event.
  uint32_t size;  // of the whole event, header included
  // Offset from the first frame of the process call's block, so it counts from zero.
  uint32_t time;  // sample offset within the block
  // The type numbers below mean what they say only when this is CLAP_CORE_EVENT_SPACE_ID, so a
  // reader checks the space before the type.
  uint16_t space_id;
  uint16_t type;
  uint32_t flags;
};
constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;
constexpr uint32_t CLAP_EVENT_IS_LIVE = 1u << 0;
constexpr uint32_t CLAP_EVENT_DONT_RECORD = 1u << 1;

// Numbers fixed by the interface, written out so that no enumerator can shift when the list is
// edited.
enum : uint16_t {
  CLAP_EVENT_NOTE_ON = 0,
  CLAP_EVENT_NOTE_OFF = 1,
  CLAP_EVENT_NOTE_CHOKE = 2,
  CLAP_EVENT_NOTE_END = 3,
  CLAP_EVENT_NOTE_EXPRESSION = 4,
  CLAP_EVENT_PARAM_VALUE = 5,
  CLAP_EVENT_PARAM_MOD = 6,
  CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
  CLAP_EVENT_PARAM_GESTURE_END = 8,
  CLAP_EVENT_TRANSPORT = 9,
  CLAP_EVENT_MIDI = 10,
  CLAP_EVENT_MIDI_SYSEX = 11,
  CLAP_EVENT_MIDI2 = 12,
};

// The value is in the parameter's own range (min_value..max_value of its clap_param_info), not
// normalized; cookie carries back the pointer the plug-in gave in that info.
struct clap_event_param_value {
  clap_event_header header;
  clap_id param_id;
  void* cookie;
  int32_t note_id;
  int16_t port_index;
  int16_t channel;
  int16_t key;
  double value;
};

// Carries no value: it brackets a user's drag on param_id, with type
// CLAP_EVENT_PARAM_GESTURE_BEGIN or CLAP_EVENT_PARAM_GESTURE_END in the header.
struct clap_event_param_gesture {
  clap_event_header header;
  clap_id param_id;
};

// Transport (only its record's place in the process record is used here).
struct clap_event_transport;

// ctx belongs to the list's owner; a reader calls size, then get for each index below it.
struct clap_input_events {
  void* ctx;
  uint32_t(CLAP_ABI* size)(const clap_input_events* list);
  const clap_event_header*(CLAP_ABI* get)(const clap_input_events* list, uint32_t index);
};

struct clap_output_events {
  void* ctx;
  // False means the event was not taken, and the caller has to cope with that.
  bool(CLAP_ABI* try_push)(const clap_output_events* list, const clap_event_header* event);
};

// ---------------------------------------------------------------- audio

struct clap_audio_buffer {
  // data32 holds channel_count pointers to frames_count floats each; data64 is the
  // double-precision counterpart.
  float** data32;
  double** data64;
  uint32_t channel_count;
  uint32_t latency;
  // Bit n set means channel n holds one value throughout the block, so at most 64 channels can be
  // marked.
  uint64_t constant_mask;
};

struct clap_process {
  // A running sample counter across blocks, which lets the plug-in see gaps between them.
  int64_t steady_time;
  uint32_t frames_count;
  const clap_event_transport* transport;
  // Arrays of one buffer per port, with the counts below; their order follows the port indices of
  // the audio-ports extension.
  const clap_audio_buffer* audio_inputs;
  clap_audio_buffer* audio_outputs;
  uint32_t audio_inputs_count;
  uint32_t audio_outputs_count;
  const clap_input_events* in_events;
  const clap_output_events* out_events;
};

using clap_process_status = int32_t;
enum : clap_process_status {
  // Zero is the failure, so a zeroed result reads as an error.
  CLAP_PROCESS_ERROR = 0,
  CLAP_PROCESS_CONTINUE = 1,
  CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
  CLAP_PROCESS_TAIL = 3,
  CLAP_PROCESS_SLEEP = 4,
};

// ---------------------------------------------------------------- host and plug-in

struct clap_host {
  clap_version clap_version;
  // Owned by the host; the plug-in passes the whole record back in every callback, so the host
  // finds its own data again.
  void* host_data;
  const char* name;
  const char* vendor;
  const char* url;
  const char* version;
  const void*(CLAP_ABI* get_extension)(const clap_host* host, const char* extension_id);
  void(CLAP_ABI* request_restart)(const clap_host* host);
  void(CLAP_ABI* request_process)(const clap_host* host);
  // Asks the host to call the plug-in's on_main_thread later on the main thread.
  void(CLAP_ABI* request_callback)(const clap_host* host);
};

struct clap_plugin_descriptor {
  clap_version clap_version;
  const char* id;
  const char* name;
  const char* vendor;
  const char* url;
  const char* manual_url;
  const char* support_url;
  const char* version;
  const char* description;
  // The list ends at its first null pointer.
  const char* const* features;  // null-terminated
};

struct clap_plugin {
  const clap_plugin_descriptor* desc;
  // Owned by the plug-in, which reads it back from the record each call receives.
  void* plugin_data;
  bool(CLAP_ABI* init)(const clap_plugin* plugin);
  void(CLAP_ABI* destroy)(const clap_plugin* plugin);
  // Every frames_count passed to process afterwards lies between the two bounds; the bounds hold
  // until deactivate.
  bool(CLAP_ABI* activate)(const clap_plugin* plugin, double sample_rate, uint32_t min_frames_count,
                           uint32_t max_frames_count);
  void(CLAP_ABI* deactivate)(const clap_plugin* plugin);
  // Processing calls run on the audio thread, and only between activate and deactivate.
  bool(CLAP_ABI* start_processing)(const clap_plugin* plugin);
  void(CLAP_ABI* stop_processing)(const clap_plugin* plugin);
  void(CLAP_ABI* reset)(const clap_plugin* plugin);
  clap_process_status(CLAP_ABI* process)(const clap_plugin* plugin, const clap_process* process);
  const void*(CLAP_ABI* get_extension)(const clap_plugin* plugin, const char* id);
  void(CLAP_ABI* on_main_thread)(const clap_plugin* plugin);
};

// get_factory returns null for an id it does not know.
constexpr const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";
struct clap_plugin_factory {
  uint32_t(CLAP_ABI* get_plugin_count)(const clap_plugin_factory* factory);
  const clap_plugin_descriptor*(CLAP_ABI* get_plugin_descriptor)(const clap_plugin_factory* factory, uint32_t index);
  const clap_plugin*(CLAP_ABI* create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                              const char* plugin_id);
};

// The library's one export, `clap_entry`.
struct clap_plugin_entry {
  clap_version clap_version;
  // init receives the library's path and runs before get_factory; deinit runs after the last use.
  bool(CLAP_ABI* init)(const char* plugin_path);
  void(CLAP_ABI* deinit)();
  const void*(CLAP_ABI* get_factory)(const char* factory_id);
};

// ---------------------------------------------------------------- streams

struct clap_istream {
  void* ctx;
  // Bytes read (0: end of the stream, -1: error).
  int64_t(CLAP_ABI* read)(const clap_istream* stream, void* buffer, uint64_t size);
};
struct clap_ostream {
  // Since a write may take fewer bytes than asked, a writer loops until every byte is out or the
  // call returns -1.
  void* ctx;
  // Bytes written (-1: error); may be fewer than asked.
  int64_t(CLAP_ABI* write)(const clap_ostream* stream, const void* buffer, uint64_t size);
};

// ---------------------------------------------------------------- extensions

constexpr const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
constexpr const char CLAP_PORT_MONO[] = "mono";
constexpr const char CLAP_PORT_STEREO[] = "stereo";
// Marks the port that carries the main signal.
constexpr uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1u << 0;
struct clap_audio_port_info {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  uint32_t flags;
  uint32_t channel_count;
  const char* port_type;
  // Id of the port on the other side that may share this port's buffers, or CLAP_INVALID_ID.
  clap_id in_place_pair;
};
struct clap_plugin_audio_ports {
  uint32_t(CLAP_ABI* count)(const clap_plugin* plugin, bool is_input);
  bool(CLAP_ABI* get)(const clap_plugin* plugin, uint32_t index, bool is_input, clap_audio_port_info* info);
};

constexpr const char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";
struct clap_audio_ports_config {
  clap_id id;
  char name[CLAP_NAME_SIZE];
  uint32_t input_port_count;
  uint32_t output_port_count;
  bool has_main_input;
  uint32_t main_input_channel_count;
  const char* main_input_port_type;
  bool has_main_output;
  uint32_t main_output_channel_count;
  const char* main_output_port_type;
};
struct clap_plugin_audio_ports_config {
  uint32_t(CLAP_ABI* count)(const clap_plugin* plugin);
  bool(CLAP_ABI* get)(const clap_plugin* plugin, uint32_t index, clap_audio_ports_config* config);
  // Selects one configuration by the id a get call returned.
  bool(CLAP_ABI* select)(const clap_plugin* plugin, clap_id config_id);
};

constexpr const char CLAP_EXT_PARAMS[] = "clap.params";
enum : uint32_t {
  // Each flag is one bit, so a parameter's flags are tested by masking; CLAP_PARAM_IS_ENUM sits at
  // bit 16, apart from the lower group.
  CLAP_PARAM_IS_STEPPED = 1u << 0,
  CLAP_PARAM_IS_PERIODIC = 1u << 1,
  CLAP_PARAM_IS_HIDDEN = 1u << 2,
  CLAP_PARAM_IS_READONLY = 1u << 3,
  CLAP_PARAM_IS_BYPASS = 1u << 4,
  CLAP_PARAM_IS_AUTOMATABLE = 1u << 5,
  CLAP_PARAM_IS_ENUM = 1u << 16,
};
struct clap_param_info {
  clap_id id;
  uint32_t flags;
  void* cookie;
  char name[CLAP_NAME_SIZE];
  char module[CLAP_PATH_SIZE];
  // Plain units; the value events above use the same range.
  double min_value;
  double max_value;
  double default_value;
};
struct clap_plugin_params {
  uint32_t(CLAP_ABI* count)(const clap_plugin* plugin);
  bool(CLAP_ABI* get_info)(const clap_plugin* plugin, uint32_t param_index, clap_param_info* param_info);
  bool(CLAP_ABI* get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value);
  // The text is written into out_buffer, whose capacity includes the terminating null.
  bool(CLAP_ABI* value_to_text)(const clap_plugin* plugin, clap_id param_id, double value, char* out_buffer,
                                uint32_t out_buffer_capacity);
  bool(CLAP_ABI* text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* param_value_text,
                                double* out_value);
  // Exchanges parameter events while no process call runs.
  void(CLAP_ABI* flush)(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out);
};
enum : uint32_t {
  CLAP_PARAM_RESCAN_VALUES = 1u << 0,
  CLAP_PARAM_RESCAN_TEXT = 1u << 1,
  CLAP_PARAM_RESCAN_INFO = 1u << 2,
  // Each flag asks for a wider rescan than the one before it.
  CLAP_PARAM_RESCAN_ALL = 1u << 3,
};
struct clap_host_params {
  void(CLAP_ABI* rescan)(const clap_host* host, uint32_t flags);
  void(CLAP_ABI* clear)(const clap_host* host, clap_id param_id, uint32_t flags);
  // Asks the host to call flush soon.
  void(CLAP_ABI* request_flush)(const clap_host* host);
};

constexpr const char CLAP_EXT_STATE[] = "clap.state";
struct clap_plugin_state {
  bool(CLAP_ABI* save)(const clap_plugin* plugin, const clap_ostream* stream);
  bool(CLAP_ABI* load)(const clap_plugin* plugin, const clap_istream* stream);
};
struct clap_host_state {
  // Tells the host its saved copy of the state is stale.
  void(CLAP_ABI* mark_dirty)(const clap_host* host);
};

constexpr const char CLAP_EXT_LATENCY[] = "clap.latency";
struct clap_plugin_latency {
  // Counted in samples.
  uint32_t(CLAP_ABI* get)(const clap_plugin* plugin);
};

constexpr const char CLAP_EXT_TAIL[] = "clap.tail";
struct clap_plugin_tail {
  uint32_t(CLAP_ABI* get)(const clap_plugin* plugin);
};

constexpr const char CLAP_EXT_GUI[] = "clap.gui";
constexpr const char CLAP_WINDOW_API_WIN32[] = "win32";
constexpr const char CLAP_WINDOW_API_X11[] = "x11";
struct clap_window {
  // Names which member of the union holds the handle: an X11 window id as unsigned long, or a
  // Win32 window handle as a pointer.
  const char* api;
  union {
    void* cocoa;
    unsigned long x11;
    void* win32;
    void* ptr;
  };
};
struct clap_gui_resize_hints {
  bool can_resize_horizontally;
  bool can_resize_vertically;
  bool preserve_aspect_ratio;
  uint32_t aspect_ratio_width;
  uint32_t aspect_ratio_height;
};
struct clap_plugin_gui {
  bool(CLAP_ABI* is_api_supported)(const clap_plugin* plugin, const char* api, bool is_floating);
  bool(CLAP_ABI* get_preferred_api)(const clap_plugin* plugin, const char** api, bool* is_floating);
  bool(CLAP_ABI* create)(const clap_plugin* plugin, const char* api, bool is_floating);
  void(CLAP_ABI* destroy)(const clap_plugin* plugin);
  bool(CLAP_ABI* set_scale)(const clap_plugin* plugin, double scale);
  bool(CLAP_ABI* get_size)(const clap_plugin* plugin, uint32_t* width, uint32_t* height);
  bool(CLAP_ABI* can_resize)(const clap_plugin* plugin);
  bool(CLAP_ABI* get_resize_hints)(const clap_plugin* plugin, clap_gui_resize_hints* hints);
  bool(CLAP_ABI* adjust_size)(const clap_plugin* plugin, uint32_t* width, uint32_t* height);
  bool(CLAP_ABI* set_size)(const clap_plugin* plugin, uint32_t width, uint32_t height);
  // Embeds the editor in the host's window.
  bool(CLAP_ABI* set_parent)(const clap_plugin* plugin, const clap_window* window);
  bool(CLAP_ABI* set_transient)(const clap_plugin* plugin, const clap_window* window);
  void(CLAP_ABI* suggest_title)(const clap_plugin* plugin, const char* title);
  bool(CLAP_ABI* show)(const clap_plugin* plugin);
  bool(CLAP_ABI* hide)(const clap_plugin* plugin);
};
struct clap_host_gui {
  void(CLAP_ABI* resize_hints_changed)(const clap_host* host);
  // True when the host agreed to the new size.
  bool(CLAP_ABI* request_resize)(const clap_host* host, uint32_t width, uint32_t height);
  bool(CLAP_ABI* request_show)(const clap_host* host);
  bool(CLAP_ABI* request_hide)(const clap_host* host);
  void(CLAP_ABI* closed)(const clap_host* host, bool was_destroyed);
};

constexpr const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";
struct clap_plugin_timer_support {
  void(CLAP_ABI* on_timer)(const clap_plugin* plugin, clap_id timer_id);
};
struct clap_host_timer_support {
  // On success the host writes the new timer's id, which on_timer later receives.
  bool(CLAP_ABI* register_timer)(const clap_host* host, uint32_t period_ms, clap_id* timer_id);
  bool(CLAP_ABI* unregister_timer)(const clap_host* host, clap_id timer_id);
};

// Preset files; the id and its older draft id name the same record.
constexpr const char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
// A second id for the same record, so a peer that asks by either id is answered.
constexpr const char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";
enum : uint32_t {
  // With FILE the location is a path; with PLUGIN the preset lives inside the plug-in and is
  // chosen by load_key.
  CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0,
  CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1,
};
struct clap_plugin_preset_load {
  bool(CLAP_ABI* from_location)(const clap_plugin* plugin, uint32_t location_kind, const char* location,
                                const char* load_key);
};
struct clap_host_preset_load {
  void(CLAP_ABI* on_error)(const clap_host* host, uint32_t location_kind, const char* location, const char* load_key,
                           int32_t os_error, const char* msg);
  // loaded reports success, and on_error reports failure together with the system's error code.
  void(CLAP_ABI* loaded)(const clap_host* host, uint32_t location_kind, const char* location, const char* load_key);
};

constexpr const char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";
struct clap_host_thread_check {
  // Lets a plug-in ask which thread it is running on.
  bool(CLAP_ABI* is_main_thread)(const clap_host* host);
  bool(CLAP_ABI* is_audio_thread)(const clap_host* host);
};

}  // extern "C"

// Layouts a host reads directly; a field out of place here is garbage to it.
static_assert(sizeof(clap_event_header) == 16);
// On 64-bit: header 16 + param_id 4 = 20, cookie aligned to 24 ends at 32, note_id ends at 36,
// three int16 end at 42, and the double aligns to 48.
static_assert(offsetof(clap_event_param_value, value) == (sizeof(void*) == 8 ? 48 : 40));
// steady_time fills the first eight bytes.
static_assert(offsetof(clap_process, frames_count) == 8);
// desc and plugin_data are the two pointers before init.
static_assert(offsetof(clap_plugin, init) == 2 * sizeof(void*));
// on_main_thread is the twelfth pointer of the record.
static_assert(offsetof(clap_plugin, on_main_thread) == 11 * sizeof(void*));
// On 64-bit: id and flags 8, cookie 16, name 272, module 1,296.
static_assert(offsetof(clap_param_info, min_value) == 1296);
// Two pointers, then two uint32 fields (8 bytes) and the 8-byte mask.
static_assert(sizeof(clap_audio_buffer) == 2 * sizeof(void*) + 16);
