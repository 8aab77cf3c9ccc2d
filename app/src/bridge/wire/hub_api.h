/*
 * The C interface between the app and the native library (libhub.so / hub.dll).
 * Shared by the app's bridge and the stand-in library; plain C so that any library can
 * implement it.
 *
 * Calls from the app, all on its UI thread:
 *   novarel_hub_prepare(post, port)  once, first: the library keeps `post` and `port`.
 *   novarel_hub_start()              once, right after prepare.
 *   novarel_hub_stop()               never called by the app; lets tests and tools shut the
 *                                    library's threads down.
 *   novarel_hub_send_<signal>(message, messageLength, extra, extraLength)
 *                                    one per outgoing signal, <signal> being the signal's
 *                                    name in lower case with words joined by underscores
 *                                    (http_request_input, crypto_request_input,
 *                                    report_metadata_input, native_config_envelope_input).
 *                                    The buffers are valid for the duration of the call only;
 *                                    the library copies what it keeps and must not block.
 *
 * Calls from the library, from any of its threads:
 *   post(port, name, message, messageLength, extra, extraLength)
 *                                    one incoming signal: its name (NUL-terminated UTF-8),
 *                                    the message bytes and the extra bytes. A null pointer
 *                                    stands for "nothing" and counts as empty. The app copies
 *                                    everything before post returns.
 *
 * The reserved name NOVAREL_HUB_CONSOLE carries the library's console output as UTF-8
 * extra bytes; it is printed by the app and never reaches its signal streams.
 */
#ifndef NOVAREL_HUB_API_H
#define NOVAREL_HUB_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define NOVAREL_HUB_EXPORT __declspec(dllexport)
#else
#define NOVAREL_HUB_EXPORT __attribute__((visibility("default")))
#endif

#define NOVAREL_HUB_CONSOLE "HubConsoleOutput"
#define NOVAREL_HUB_SEND_PREFIX "novarel_hub_send_"

typedef void (*novarel_hub_post_fn)(int64_t port, const char *name, const uint8_t *message, uintptr_t message_length,
                                    const uint8_t *extra, uintptr_t extra_length);

typedef void (*novarel_hub_prepare_fn)(novarel_hub_post_fn post, int64_t port);
typedef void (*novarel_hub_start_fn)(void);
typedef void (*novarel_hub_stop_fn)(void);
typedef void (*novarel_hub_send_fn)(const uint8_t *message, uintptr_t message_length, const uint8_t *extra,
                                    uintptr_t extra_length);

#define NOVAREL_HUB_PREPARE "novarel_hub_prepare"
#define NOVAREL_HUB_START "novarel_hub_start"
#define NOVAREL_HUB_STOP "novarel_hub_stop"

#ifdef __cplusplus
}
#endif

#endif
