/* Veltrano, an event-analytics client: the interface for C99 and languages that call C.
 *
 *     veltrano_set_user_id("user-17");
 *     const veltrano_entry properties[] = {
 *         {"plan", VELTRANO_TEXT, 0, {.text = "pro"}},
 *         {"items", VELTRANO_INT, 0, {.integer = 3}},
 *     };
 *     veltrano_track_entries("Bought", properties, 2, sizeof(veltrano_entry), NULL, NULL);
 *
 * Install a platform before the first call (veltrano_install_posix_platform); later it is refused.
 * Without one the library is inert: calls are no-ops, except that refresh triggers still call their
 * handler.
 *
 * Conventions:
 *
 * (1) A function that returns a veltrano_object* returns a new handle, or NULL when memory runs
 *     out. The caller owns it and releases it once, with veltrano_release. Functions copy their
 *     arguments and never take ownership, not even of nested collections. Debug builds of the
 *     library abort with a message when a pointer is no handle; AddressSanitizer finds the use of a
 *     handle after its release.
 *
 * (2) NULL is allowed for every pointer. It means nil, absent text or no function.
 *
 * (3) A const char* is NUL-terminated text, a veltrano_text has a length and may hold NULs. Both
 *     are UTF-8; ill-formed sequences become U+FFFD.
 *
 * (4) Functions that track, set, append or remove return false, without effect, when a required
 *     argument is NULL or an object is of the wrong type. They also return false when memory runs
 *     out; the operation may then be half done. An event that is lost later because memory ran out
 *     is counted in `dropped_for_memory`.
 *
 * (5) Functions are thread-safe unless they say otherwise, and none waits for the network. Mutable
 *     collections are not thread-safe.
 *
 * (6) A callback is called with the context that it was registered with. It must return: no
 *     longjmp, no pthread_exit. C++ exceptions that it throws are dropped; one in Objective-C ends
 *     the process. The library's threads run until the process ends or the library is shut down
 *     (veltrano_shut_down), so callbacks and contexts must stay valid as long as they can be
 *     called. At exit none starts any more once the exit handlers that were registered after the
 *     installation have run; exit waits for one that is running, two seconds at most.
 *     Warning: an interpreter ends before the process exits, and the library cannot know. Shut the
 *     library down before; in Python with these two lines after the installation:
 *         library.veltrano_shut_down.argtypes = [ctypes.c_double]
 *         atexit.register(library.veltrano_shut_down, 2.0)
 *
 * (7) Cancellation of a thread is deferred until its call into the library returns. A thread whose
 *     cancellation is asynchronous must not call the library.
 *
 * (8) In a child that is forked after a platform is installed, the library is inert.
 */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "veltrano/export.h"

/* NOLINTBEGIN(readability-identifier-naming): the names of a C interface. */

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this header. */
#define VELTRANO_VERSION_MAJOR 1
#define VELTRANO_VERSION_MINOR 0
#define VELTRANO_VERSION_PATCH 0
#define VELTRANO_VERSION "1.0.0"

/* The version of the library, such as "1.0.0". */
VELTRANO_EXPORT const char* veltrano_version(void);

/* A handle to an object: a string, a number, a collection, a block (see "Objects"). */
typedef struct veltrano_object veltrano_object;

/* Text with a length. Absent, which differs from empty, when `bytes` is NULL. */
typedef struct veltrano_text {
  const char* bytes;
  size_t length;
} veltrano_text;

/* Refers to a C string without copying it; absent for NULL. */
VELTRANO_EXPORT veltrano_text veltrano_c_string(const char* string);

/* ---- Tracking ---- */

/* What an entry's value is, and the member of its union that holds it. */
typedef enum veltrano_kind {
  VELTRANO_TEXT,             /* text */
  VELTRANO_TEXT_WITH_LENGTH, /* text_with_length */
  VELTRANO_INT,              /* integer */
  VELTRANO_UINT,             /* natural */
  VELTRANO_INT64,            /* integer */
  VELTRANO_DOUBLE,           /* real */
  VELTRANO_FLOAT,            /* real */
  VELTRANO_BOOL,             /* boolean */
  VELTRANO_DATE,             /* real: seconds since 1970 */
  VELTRANO_URL,              /* text */
  VELTRANO_NULL,             /* none */
  VELTRANO_OBJECT            /* object: any handle, such as a nested dictionary */
} veltrano_kind;

/* A property. NULL text and a NULL object are left out. */
typedef struct veltrano_entry {
  const char* name;
  uint32_t kind;     /* a veltrano_kind */
  uint32_t reserved; /* 0 */
  union {
    const char* text;
    veltrano_text text_with_length;
    int64_t integer;
    uint64_t natural;
    double real;
    bool boolean;
    const veltrano_object* object;
  } value;
} veltrano_entry;

/* Records an event whose properties are the `count` entries, which may live on the caller's stack:
 * nothing is allocated and nothing has to be released. `entry_size` is sizeof(veltrano_entry),
 * which may grow. Of entries with the same name the last one counts. False, without effect, when a
 * name is NULL, a kind is unknown or `reserved` is not 0. The completion: see veltrano_track. */
VELTRANO_EXPORT bool veltrano_track_entries(const char* name, const veltrano_entry* entries,
                                            size_t count, size_t entry_size,
                                            void (*completion)(void* context, bool accepted),
                                            void* context);

/* Records an event: see Veltrano::track and Veltrano::FlushCompletion in veltrano.h. `properties`
 * is a dictionary whose keys are all strings, or NULL for none. `accepted` is true when the events
 * will not be sent again, also when they were refused with status 400.
 *
 * Warning: the completion may never be called. It runs on the library's work queue, which waits for
 * it: keep it short. If its context must be freed, use veltrano_send with a veltrano_boolean_block.
 */
VELTRANO_EXPORT bool veltrano_track(const char* name, const veltrano_object* properties,
                                    void (*completion)(void* context, bool accepted),
                                    void* context);

/* Identifies the user; an empty id is ignored. The first id also starts the session heartbeat, on
 * the run loop of the calling thread: call this on the main thread.
 *
 * Warning: this cannot sign a user out. Events that wait are sent under the query of the next user,
 * and heartbeats name the first one until the process ends: see "Users sign in and out" in
 * docs/guide.md. */
VELTRANO_EXPORT bool veltrano_set_user_id(const char* id);

/* Identifies the application; an empty id is stored, too. */
VELTRANO_EXPORT bool veltrano_set_app_id(const char* id);

/* Replaces the library version that events and requests report. Without it, or after
 * veltrano_remove_super_property("lib_version"), events report the library's own and requests
 * "ios_0.0". */
VELTRANO_EXPORT bool veltrano_set_lib_version(const char* version);

/* Adds the device's advertising identifier, as it is now, to every later event. */
VELTRANO_EXPORT bool veltrano_set_idfa(void);

/* Identifies the user by the publisher's own id; NULL or empty text removes it. */
VELTRANO_EXPORT bool veltrano_set_publisher_uid(const char* uid);

/* Adds properties to every later event, replacing those with the same key. A value that events
 * cannot hold leaves the earlier one in place. "uid" and "lib_version" also go into the requests,
 * as with veltrano_set_user_id and veltrano_set_lib_version. */
VELTRANO_EXPORT bool veltrano_set_super_properties(const veltrano_object* properties);

VELTRANO_EXPORT bool veltrano_remove_super_property(const char* key);

/* Calls `handler` whenever an event with one of the `count` names is tracked: on the tracking
 * thread, before the event is recorded. Names match by canonical equivalence; case counts. The
 * library's own events trigger, too, "Heartbeat Failed" on one of its threads. Replaces the earlier
 * triggers; without names or a handler, nothing is called. */
VELTRANO_EXPORT bool veltrano_set_refresh_triggers(const char* const* names, size_t count,
                                                   void (*handler)(void* context), void* context);

/* Whether anything is collected; true at first: see Veltrano::setCollecting in veltrano.h. What
 * switching off drops counts as `dropped_by_opt_out`. */
VELTRANO_EXPORT bool veltrano_set_collecting(bool on);

/* The interface's current orientation: "portrait", "landscape" or "unknown". */
VELTRANO_EXPORT const char* veltrano_screen_orientation(void);

/* The device's current orientation: "portrait", "portraitUpsideDown", "landscapeLeft",
 * "landscapeRight", "faceUp", "faceDown" or "unknown". */
VELTRANO_EXPORT const char* veltrano_device_orientation(void);

/* Whether diagnostic lines are written. They hold names of events and triggers, the identifiers
 * that are set and the value of a super property that is removed. */
VELTRANO_EXPORT bool veltrano_is_logger_enabled(void);
VELTRANO_EXPORT void veltrano_set_logger_enabled(bool enabled);

/* ---- Collections ---- */

/* New, empty, mutable collections. Copies of them never change.
 *
 * Warning: collections nest at most 128 deep, including the dictionary of an event's properties; a
 * deeper one becomes absent. */
VELTRANO_EXPORT veltrano_object* veltrano_array(void);
VELTRANO_EXPORT veltrano_object* veltrano_dictionary(void);

/* Set the value of a key, replacing an earlier one. Absent text and a nil object set an absent
 * value, which events leave out. See "Objects" for the types. */
VELTRANO_EXPORT bool veltrano_dictionary_set_text(veltrano_object* dictionary, const char* key,
                                                  const char* value);
VELTRANO_EXPORT bool veltrano_dictionary_set_int(veltrano_object* dictionary, const char* key,
                                                 int64_t value);
VELTRANO_EXPORT bool veltrano_dictionary_set_uint(veltrano_object* dictionary, const char* key,
                                                  uint64_t value);
VELTRANO_EXPORT bool veltrano_dictionary_set_int64(veltrano_object* dictionary, const char* key,
                                                   int64_t value);
VELTRANO_EXPORT bool veltrano_dictionary_set_double(veltrano_object* dictionary, const char* key,
                                                    double value);
VELTRANO_EXPORT bool veltrano_dictionary_set_float(veltrano_object* dictionary, const char* key,
                                                   float value);
VELTRANO_EXPORT bool veltrano_dictionary_set_bool(veltrano_object* dictionary, const char* key,
                                                  bool value);
VELTRANO_EXPORT bool veltrano_dictionary_set_date(veltrano_object* dictionary, const char* key,
                                                  double seconds);
VELTRANO_EXPORT bool veltrano_dictionary_set_url(veltrano_object* dictionary, const char* key,
                                                 const char* value);
VELTRANO_EXPORT bool veltrano_dictionary_set_null(veltrano_object* dictionary, const char* key);
VELTRANO_EXPORT bool veltrano_dictionary_set_number(veltrano_object* dictionary, const char* key,
                                                    int code, int64_t value);
VELTRANO_EXPORT bool veltrano_dictionary_set_number_with_double(veltrano_object* dictionary,
                                                                const char* key, int code,
                                                                double value);
VELTRANO_EXPORT bool veltrano_dictionary_set_object(veltrano_object* dictionary, const char* key,
                                                    const veltrano_object* value);

/* Sets the value of a key that is an object, such as a string with a NUL. Blocks and objects of
 * other types are all the same key.
 *
 * Warning: a dictionary with a key that is not a string makes its event's whole batch
 * undeliverable; the batch is dropped. */
VELTRANO_EXPORT bool veltrano_dictionary_set(veltrano_object* dictionary,
                                             const veltrano_object* key,
                                             const veltrano_object* value);

/* Append an element. Absent text and nil append an absent value, which events leave out. */
VELTRANO_EXPORT bool veltrano_array_append_text(veltrano_object* array, const char* value);
VELTRANO_EXPORT bool veltrano_array_append_int(veltrano_object* array, int64_t value);
VELTRANO_EXPORT bool veltrano_array_append_uint(veltrano_object* array, uint64_t value);
VELTRANO_EXPORT bool veltrano_array_append_int64(veltrano_object* array, int64_t value);
VELTRANO_EXPORT bool veltrano_array_append_double(veltrano_object* array, double value);
VELTRANO_EXPORT bool veltrano_array_append_float(veltrano_object* array, float value);
VELTRANO_EXPORT bool veltrano_array_append_bool(veltrano_object* array, bool value);
VELTRANO_EXPORT bool veltrano_array_append_date(veltrano_object* array, double seconds);
VELTRANO_EXPORT bool veltrano_array_append_url(veltrano_object* array, const char* value);
VELTRANO_EXPORT bool veltrano_array_append_null(veltrano_object* array);
VELTRANO_EXPORT bool veltrano_array_append_number(veltrano_object* array, int code, int64_t value);
VELTRANO_EXPORT bool veltrano_array_append_number_with_double(veltrano_object* array, int code,
                                                              double value);
VELTRANO_EXPORT bool veltrano_array_append(veltrano_object* array, const veltrano_object* element);

/* ---- Objects ---- */

VELTRANO_EXPORT void veltrano_release(veltrano_object* object);

/* Another handle to the same object; for a mutable collection, to an immutable copy. */
VELTRANO_EXPORT veltrano_object* veltrano_copy(const veltrano_object* object);

/* Nil when the text is absent. */
VELTRANO_EXPORT veltrano_object* veltrano_string(veltrano_text text);
VELTRANO_EXPORT veltrano_object* veltrano_url(veltrano_text text);

/* Numbers of the types that events hold. Each keeps its type. */
VELTRANO_EXPORT veltrano_object* veltrano_int(int64_t value);
VELTRANO_EXPORT veltrano_object* veltrano_uint(uint64_t value);
VELTRANO_EXPORT veltrano_object* veltrano_int64(int64_t value);
VELTRANO_EXPORT veltrano_object* veltrano_double(double value);
VELTRANO_EXPORT veltrano_object* veltrano_float(float value);
VELTRANO_EXPORT veltrano_object* veltrano_bool(bool value);

/* Numbers boxed by the platform, with the code of their storage type. Events hold them as an Int
 * for the codes 1 to 4, 9 to 11 and 15, as a Bool for 7, and as a Double for every other code. The
 * Int of a double is truncated and limited to 64 bits; that of NaN is 0, its Bool is true. */
VELTRANO_EXPORT veltrano_object* veltrano_number(int code, int64_t value);
VELTRANO_EXPORT veltrano_object* veltrano_number_with_double(int code, double value);
VELTRANO_EXPORT veltrano_object* veltrano_boolean_number(bool value);

/* Seconds since 1970-01-01 00:00:00 UTC; NaN counts as 0. */
VELTRANO_EXPORT veltrano_object* veltrano_date(double seconds);

/* An explicit null, which events hold as null; nil is left out instead. */
VELTRANO_EXPORT veltrano_object* veltrano_null(void);

/* An object of a type that events cannot hold. */
VELTRANO_EXPORT veltrano_object* veltrano_other_object(void);

/* Blocks: a callback with its context. `release` is called once with the context, on any thread,
 * when the callback can no longer be called or when the block could not be created. Nil when
 * `function` is NULL. */
VELTRANO_EXPORT veltrano_object* veltrano_block(void (*function)(void* context), void* context,
                                                void (*release)(void* context));
VELTRANO_EXPORT veltrano_object* veltrano_boolean_block(void (*function)(void* context, bool value),
                                                        void* context,
                                                        void (*release)(void* context));

/* The text of a string, valid until the handle is released; absent for any other object. */
VELTRANO_EXPORT veltrano_text veltrano_string_text(const veltrano_object* object);

/* Whether an event can hold the object unchanged: true for strings, URLs, dates, null and numbers
 * of an event's types; for an array, when all its elements are such objects or collections; for a
 * dictionary, when all its values are and all its keys are strings. Looks one level deep. */
VELTRANO_EXPORT bool veltrano_is_valid_nested_type(const veltrano_object* object);

/* ---- Messages ---- */

typedef enum veltrano_outcome {
  VELTRANO_DONE = 0,
  VELTRANO_NO_SUCH_SELECTOR = 1,
  VELTRANO_WRONG_NUMBER_OF_ARGUMENTS = 2,
  VELTRANO_WRONG_TYPE_OF_ARGUMENT = 3,
  VELTRANO_OUT_OF_MEMORY = 4
} veltrano_outcome;

/* An outcome in English, such as "no such selector". */
VELTRANO_EXPORT const char* veltrano_outcome_text(veltrano_outcome outcome);

/* Calls an operation by its selector, with objects as arguments: for bindings, for text with NULs
 * and for contexts that must be released.
 *
 *     veltrano_object* arguments[] = {veltrano_string(name)};
 *     veltrano_send("setUserId:", arguments, 1, NULL, NULL);
 *     veltrano_release(arguments[0]);
 *
 * Arguments in brackets may be nil or null. Properties are a dictionary whose keys are all strings,
 * triggers an array of strings, a handler is a block, a completion a boolean block.
 *
 *   setUserId:                      string
 *   setAppId:                       string
 *   setIdfa
 *   setLibVersion:                  string
 *   setPublisherUid:                [string]
 *   trackWithEventName:eventProperties:
 *                                   string, properties
 *   trackWithEventName:eventProperties:forceFlushCompletion:
 *                                   string, [properties], [completion]
 *   setSuperPropertiesWithProperties:
 *                                   properties
 *   removeSuperPropertyWithKey:     string
 *   setRefreshTriggersWithHandlerWithTriggers:handler:
 *                                   [triggers], [handler]
 *   setCollecting:                  number
 *   getScreenOrientation            returns a string
 *   getDeviceOrientation            returns a string
 *   shared                          returns an object that stands for the tracker
 *
 * The notification handlers are selectors, too: handleWillEnterForeground,
 * handleDidEnterBackground, handleDidChangeStatusBarOrientation and
 * handleDidChangeDeviceOrientation, which the functions under "Device and application" call
 * already; and setScreenOrientation, which records the interface's orientation.
 *
 * Any outcome but VELTRANO_DONE and VELTRANO_OUT_OF_MEMORY means that nothing was done. `returned`,
 * unless NULL, gets a handle to the operation's result, or nil. `detail`, unless NULL, gets the
 * index of the first wrong argument or the expected number of arguments; otherwise it keeps its
 * value. */
VELTRANO_EXPORT veltrano_outcome veltrano_send(const char* selector,
                                               veltrano_object* const* arguments, size_t count,
                                               veltrano_object** returned, size_t* detail);

/* Whether veltrano_send knows `selector`. */
VELTRANO_EXPORT bool veltrano_responds(const char* selector);

/* ---- Statistics ---- */

/* Counts since the library was first used. Set `size` to sizeof(veltrano_statistics). Each snapshot
 * is consistent: `recorded` is the sum of `waiting`, `in_flight`, `delivered` and the kinds of
 * dropped events.
 *
 * An event counts as recorded when it joins the queue; events tracked during an upload join when
 * the upload ends. Calls dropped before that count as recorded, too. */
typedef struct veltrano_statistics {
  size_t size;

  uint64_t recorded;
  uint64_t waiting;   /* for the next upload */
  uint64_t in_flight; /* in the current upload */
  uint64_t delivered; /* accepted by the collection host */

  uint64_t dropped_by_trimming;      /* the oldest, when more than 200 waited */
  uint64_t dropped_as_refused;       /* with a batch answered with status 400 */
  uint64_t dropped_as_not_encodable; /* with a batch that JSON cannot represent */
  uint64_t dropped_for_memory;       /* memory ran out while recording or sending */
  uint64_t dropped_by_shut_down;     /* left when the library was shut down, recorded or not */
  uint64_t dropped_by_backlog;       /* calls without a completion, when 64 MiB of calls waited */

  /* An upload is one request with all its retries. One that is in progress counts as attempted. */
  uint64_t uploads_attempted;
  uint64_t uploads_succeeded;           /* answered with status 200 */
  uint64_t uploads_failed_in_transport; /* got no response */
  uint64_t uploads_failed_by_status;    /* answered with another status */
  uint64_t uploads_failed_for_memory;   /* not sent, because memory ran out */
  uint64_t uploads_put_off;             /* not sent, to spare the server */

  uint64_t heartbeats_sent;    /* also those that memory did not suffice to build */
  uint64_t heartbeats_failed;  /* of those sent: not accepted, or not built */
  uint64_t heartbeats_put_off; /* of those sent: not attempted, to spare the server */

  uint64_t dropped_by_opt_out; /* waiting, or in an upload that failed, at the opt-out */
} veltrano_statistics;

/* Fills in the counts that fit into `size`. The latest calls may be missing: the library reads them
 * later, see `statistics` in veltrano.h. False when `statistics` is NULL or its size is 0. Call
 * it after the platform is installed: like any call, it makes a later installation fail. */
VELTRANO_EXPORT bool veltrano_get_statistics(veltrano_statistics* statistics);

/* How things stand, in a few lines of plain English for a debug screen or a support request:
 * whether a platform is installed, the counts, why events were dropped, how the last upload and
 * the last heartbeat ended, and when the next flush is due. Contains nothing about the user; a
 * reason may name a file of the options. The wording may change; do not parse it. Unlike other
 * calls, it does not make a later installation fail.
 *
 * Writes as much as fits into `size` bytes of `buffer`, with a final NUL, and returns the length of
 * the whole text, without the NUL; 0 when memory runs out. `buffer` may be NULL if `size` is 0. */
VELTRANO_EXPORT size_t veltrano_status(char* buffer, size_t size);

/* ---- The platform ---- */

typedef enum veltrano_application_state {
  VELTRANO_ACTIVE = 0,
  VELTRANO_INACTIVE = 1,
  VELTRANO_BACKGROUND = 2
} veltrano_application_state;

/* One attempt to send something to the collection host. Later versions may append members. */
typedef struct veltrano_transfer {
  veltrano_text path;  /* "/track" or "/heartbeat" */
  int attempt;         /* counts from 1 for each request */
  double seconds;      /* of the name lookup, the connection and the exchange */
  uint64_t bytes_sent; /* heads and bodies, before encryption */
  uint64_t bytes_received;
  int status;           /* of the response; 0 without one. 200 is a delivery; 400 drops the batch */
  veltrano_text reason; /* why there is no complete response, in words; empty if there is one */
  bool will_retry;      /* of this request; if false, events wait for the next flush */
  double put_off_until; /* no request goes to this path before then, in seconds since 1970; 0 if
                           there is no such time */
} veltrano_transfer;

/* Set `size` to sizeof(veltrano_options) and zero what you do not use; only the collection host is
 * required. */
typedef struct veltrano_options {
  size_t size;

  /* Where events and heartbeats go: "host" or "host:port", an IPv6 address in brackets. */
  veltrano_text collection_host;

  /* The file that stores the library's settings. It belongs to the library and to one process. Its
   * directory must exist and be writable; a file that exists must be readable. Without one,
   * settings last as long as the process. */
  veltrano_text user_defaults_file;

  /* The application's Info dictionary: a dictionary whose keys are all strings, or the path of a
   * property list in XML. Installation fails with a list that cannot be read. */
  const veltrano_object* info_dictionary;
  veltrano_text info_property_list_file;

  /* The certificate authorities to trust, as a PEM file; absent: the system's. */
  veltrano_text certificate_authorities;

  /* Without `proxy`: whether environment variables such as `https_proxy` choose one. */
  bool proxy_from_environment;

  /* Returns the user's session token as a handle to a string, or NULL; the library releases the
   * handle. Called on one of the library's threads before each attempt to send a heartbeat; keep it
   * short. The context must stay valid until the process ends or the library is shut down. */
  veltrano_object* (*session_token)(void* context);
  void* session_token_context;

  /* Receives diagnostic lines, without a line feed, instead of the standard output. Called on the
   * thread that logs, possibly by several at once. The context must stay valid until the process
   * ends or the library is shut down. */
  void (*log_sink)(void* context, veltrano_text line);
  void* log_sink_context;

  /* The name and version of the system; absent: those of `uname`. */
  veltrano_text system_name;
  veltrano_text system_version;

  /* Initial values; the functions under "Device and application" change them later. Installation
   * fails with a size that is not finite. */
  double screen_width;
  double screen_height;
  int application_state; /* one of veltrano_application_state; anything else is active */
  int interface_orientation;
  int device_orientation;
  veltrano_text carrier_name;
  uint64_t tracking_authorization_status;
  veltrano_text advertising_identifier;

  /* The public keys to pin, in addition to certificate validation: "sha256//" followed by the
   * Base64 SHA-256 digest of the key's DER form. Separate several with semicolons, for key
   * rotation. */
  veltrano_text pinned_public_key;

  /* The proxy to connect through, as "http://host:port" or "http://user:password@host:port". */
  veltrano_text proxy;

  /* Receives every attempt to reach the collection host, which is valid during the call: why
   * nothing arrives. Called on one of the library's threads before the outcome takes effect, by one
   * thread at a time for each path; keep it short. The context must live until the process ends or
   * the library is shut down. */
  void (*on_transfer)(void* context, const veltrano_transfer* transfer);
  void* on_transfer_context;

  /* The `withheld_count` names of properties that are removed from every event before it is sent:
   * whether the library, a super property or veltrano_track gives them, and also as keys of nested
   * dictionaries. Examples are "$carrier" and "email". Names are compared byte by byte.
   *
   * Warning: heartbeats, the query and the headers of requests stay as they are, so the user id is
   * sent all the same; and the log shows super properties that are removed. */
  const char* const* withheld_properties;
  size_t withheld_count;
} veltrano_options;

/* Installs the platform and makes the calling thread the main thread. Refused when a platform is
 * installed, when the library has been used already, in a forked child, or when the options are
 * invalid. `error`, unless NULL, then gets a handle to a message:
 *
 *     veltrano_options options = {.size = sizeof options};
 *     veltrano_object* error;
 *     options.collection_host = veltrano_c_string("events.example.com");
 *     if (!veltrano_install_posix_platform(&options, &error)) {
 *       const veltrano_text reason = veltrano_string_text(error);
 *       fprintf(stderr, "%.*s\n", (int)reason.length, reason.bytes);
 *       veltrano_release(error);
 *     }
 *
 * After a success it is nil. */
VELTRANO_EXPORT bool veltrano_install_posix_platform(const veltrano_options* options,
                                                     veltrano_object** error);

/* Shuts the library down for good: sends for at most `seconds`, then waits up to a second for a
 * callback that is still running. Returns true when everything was sent and no callback is running;
 * after false, one may still be running, and its context must stay valid until it returns. Pending
 * blocks are released uncalled. Also returns false, at once, before a platform is installed and
 * when called from a `release` function that the shutdown itself calls. What is left counts as
 * `dropped_by_shut_down`. For the rest see PosixPlatform::shutDown in posix_platform.h. */
VELTRANO_EXPORT bool veltrano_shut_down(double seconds);

/* ---- Device and application ---- */

/* Report changes of the application and the device as they happen. No-ops before the platform is
 * installed. On the main thread, lifecycle and orientation changes take effect before the call
 * returns; on other threads they are posted to the main run loop.
 *
 * Warning: for uploads only veltrano_application_will_enter_foreground ends the background, and a
 * background that is reported before the first use of the library, or as an option, does not begin
 * one. */
VELTRANO_EXPORT void veltrano_application_did_become_active(void);
VELTRANO_EXPORT void veltrano_application_will_resign_active(void);
VELTRANO_EXPORT void veltrano_application_did_enter_background(void);
VELTRANO_EXPORT void veltrano_application_will_enter_foreground(void);

/* 1 portrait, 2 portrait upside down, 3 and 4 landscape, 0 unknown. */
VELTRANO_EXPORT void veltrano_set_interface_orientation(int orientation);

/* 0 unknown, 1 portrait, 2 portrait upside down, 3 landscape left, 4 landscape right, 5 face up,
 * 6 face down. */
VELTRANO_EXPORT void veltrano_set_device_orientation(int orientation);

/* In points. One that is not finite is ignored.
 *
 * Warning: the library reads the size once, with the first event. */
VELTRANO_EXPORT void veltrano_set_screen_size(double width, double height);

/* The name of the cellular carrier; absent without a subscription. */
VELTRANO_EXPORT void veltrano_set_carrier_name(veltrano_text name);

/* 0 not determined, 1 restricted, 2 denied, 3 authorised. */
VELTRANO_EXPORT void veltrano_set_tracking_authorization_status(uint64_t status);

/* The text of a UUID; anything else counts as none. */
VELTRANO_EXPORT void veltrano_set_advertising_identifier(veltrano_text identifier);

/* ---- Run loops ---- */

/* Runs the library's timers, and functions posted to it, on one thread. A host either runs the loop
 * or polls its file descriptor and calls veltrano_run_loop_run_due when there is input. */
typedef struct veltrano_run_loop veltrano_run_loop;

/* The main thread's loop; NULL before the platform is installed. */
VELTRANO_EXPORT veltrano_run_loop* veltrano_main_run_loop(void);

/* The calling thread's loop, valid until the thread ends. */
VELTRANO_EXPORT veltrano_run_loop* veltrano_current_run_loop(void);

/* Runs until it is stopped. On the loop's own thread only; elsewhere returns at once. */
VELTRANO_EXPORT void veltrano_run_loop_run(veltrano_run_loop* loop);

/* Runs for `seconds`; returns true when stopped earlier. On the loop's own thread only. */
VELTRANO_EXPORT bool veltrano_run_loop_run_for(veltrano_run_loop* loop, double seconds);

/* Ends the innermost run. If the loop is not running, the next run returns at once. */
VELTRANO_EXPORT void veltrano_run_loop_stop(veltrano_run_loop* loop);

/* Posts `function` to the loop's thread. Functions run in the order in which they were posted.
 * `release` is called once with the context, as for a block. */
VELTRANO_EXPORT void veltrano_run_loop_perform(veltrano_run_loop* loop,
                                               void (*function)(void* context), void* context,
                                               void (*release)(void* context));

/* A descriptor that has input while something is due. Do not read or close it. -1 when the process
 * is out of descriptors. */
VELTRANO_EXPORT int veltrano_run_loop_file_descriptor(veltrano_run_loop* loop);

/* Runs what is due now, without waiting. On the loop's own thread only. */
VELTRANO_EXPORT void veltrano_run_loop_run_due(veltrano_run_loop* loop);

#ifdef __cplusplus
}
#endif

/* NOLINTEND(readability-identifier-naming) */
