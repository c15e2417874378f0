/* An ALSA sequencer with no other clients, for machines without one (no
 * /dev/snd/seq: a container or a VM without sound modules), preloaded into
 * Qtractor by scripts/check-qtractor.sh. Qtractor refuses to start its
 * session without the sequencer, though the check uses no MIDI: this one
 * opens, names its client and ports, has a queue, never delivers an event
 * (its poll descriptor is a pipe nobody writes) and takes every event sent
 * to it. Only the calls that need the device are replaced; alsa-lib's own
 * record accessors stay. Built by the check with the system compiler. */
#include <errno.h>
#include <poll.h>
#include <unistd.h>

typedef struct snd_seq snd_seq_t;

static int never[2] = {-1, -1};
static char handle;
static int ports;

int snd_seq_open(snd_seq_t** seq, const char* name, int streams, int mode) {
  (void)name, (void)streams, (void)mode;
  if (never[0] < 0 && pipe(never) != 0) return -errno;
  *seq = (snd_seq_t*)&handle;
  return 0;
}
int snd_seq_close(snd_seq_t* s) { return (void)s, 0; }
int snd_seq_client_id(snd_seq_t* s) { return (void)s, 128; }
int snd_seq_set_client_name(snd_seq_t* s, const char* n) { return (void)s, (void)n, 0; }
int snd_seq_alloc_queue(snd_seq_t* s) { return (void)s, 0; }
int snd_seq_free_queue(snd_seq_t* s, int q) { return (void)s, (void)q, 0; }
int snd_seq_control_queue(snd_seq_t* s, int q, int type, int value, void* ev) {
  return (void)s, (void)q, (void)type, (void)value, (void)ev, 0;
}
int snd_seq_create_simple_port(snd_seq_t* s, const char* n, unsigned caps, unsigned type) {
  return (void)s, (void)n, (void)caps, (void)type, ports++;
}
int snd_seq_delete_simple_port(snd_seq_t* s, int p) { return (void)s, (void)p, 0; }
int snd_seq_drain_output(snd_seq_t* s) { return (void)s, 0; }
int snd_seq_drop_input(snd_seq_t* s) { return (void)s, 0; }
int snd_seq_drop_output(snd_seq_t* s) { return (void)s, 0; }
int snd_seq_event_input(snd_seq_t* s, void** ev) { return (void)s, *ev = 0, -EAGAIN; }
int snd_seq_event_input_pending(snd_seq_t* s, int fetch) { return (void)s, (void)fetch, 0; }
int snd_seq_event_output(snd_seq_t* s, void* ev) { return (void)s, (void)ev, 0; }
int snd_seq_event_output_direct(snd_seq_t* s, void* ev) { return (void)s, (void)ev, 0; }
/* No other clients or ports; the queue's status and tempo stay as the caller
 * cleared them. */
int snd_seq_get_any_client_info(snd_seq_t* s, int c, void* i) { return (void)s, (void)c, (void)i, -ENOENT; }
int snd_seq_get_any_port_info(snd_seq_t* s, int c, int p, void* i) {
  return (void)s, (void)c, (void)p, (void)i, -ENOENT;
}
/* Our own ports are there (Qtractor reads each one back after making it,
 * and stops its engines when that fails); their records stay as the caller
 * cleared them. */
int snd_seq_get_port_info(snd_seq_t* s, int p, void* i) { return (void)s, (void)i, p >= 0 && p < ports ? 0 : -ENOENT; }
int snd_seq_set_port_info(snd_seq_t* s, int p, void* i) { return (void)s, (void)p, (void)i, 0; }
int snd_seq_get_queue_status(snd_seq_t* s, int q, void* st) { return (void)s, (void)q, (void)st, 0; }
int snd_seq_get_queue_tempo(snd_seq_t* s, int q, void* t) { return (void)s, (void)q, (void)t, 0; }
int snd_seq_set_queue_tempo(snd_seq_t* s, int q, void* t) { return (void)s, (void)q, (void)t, 0; }
int snd_seq_set_queue_timer(snd_seq_t* s, int q, void* t) { return (void)s, (void)q, (void)t, 0; }
int snd_seq_query_next_client(snd_seq_t* s, void* i) { return (void)s, (void)i, -ENOENT; }
int snd_seq_query_next_port(snd_seq_t* s, void* i) { return (void)s, (void)i, -ENOENT; }
int snd_seq_query_port_subscribers(snd_seq_t* s, void* i) { return (void)s, (void)i, -ENOENT; }
int snd_seq_remove_events(snd_seq_t* s, void* r) { return (void)s, (void)r, 0; }
int snd_seq_subscribe_port(snd_seq_t* s, void* sub) { return (void)s, (void)sub, 0; }
int snd_seq_unsubscribe_port(snd_seq_t* s, void* sub) { return (void)s, (void)sub, 0; }
int snd_seq_poll_descriptors_count(snd_seq_t* s, short events) { return (void)s, (void)events, 1; }
int snd_seq_poll_descriptors(snd_seq_t* s, struct pollfd* pfds, unsigned int space, short events) {
  (void)s;
  if (space < 1) return 0;
  pfds->fd = never[0];
  pfds->events = events;
  pfds->revents = 0;
  return 1;
}
