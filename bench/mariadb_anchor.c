/*
 * MariaDB's own ceiling for bench/run: runs one statement over MariaDB Connector/C
 * from a C program, for a fixed time, with no HTTP and no hand-off between threads.
 *
 *   mariadb_anchor HOST PORT USER PASSWORD DATABASE SECONDS THREADS SQL
 *
 * Each thread has its own connection (TCP, utf8mb4, like the service's) and runs
 * the statement again and again. Every execution sends it as text
 * (mysql_real_query), as a service that gets statements as text must, streams the
 * result (mysql_use_result), fetches every row, reads every cell's length and its
 * last byte, and frees the result. A statement without a result set is fine.
 *
 * All connections are made before the clock starts, so the rate leaves out the
 * log-ins, as pgbench's does.
 *
 * Prints one line: "ANCHOR ops=N seconds=S qps=Q p50_us=A p99_us=B errors=E".
 */
#define _GNU_SOURCE
#include <mysql.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Client errors (CR_*) start here; below are the server's, which leave the connection usable. */
enum { FIRST_CLIENT_ERROR = 2000 };

struct shared {
    const char* host;
    unsigned int port;
    const char* user;
    const char* password;
    const char* database;
    const char* sql;
    unsigned long sql_length;
    atomic_int stop;
    /* The clients wait here, connected, until every one of them is. */
    pthread_mutex_t lock;
    pthread_cond_t changed;
    int ready;
    int go;
};

struct client {
    pthread_t thread;
    struct shared* shared;
    uint32_t* latencies_us; /* one per finished execution */
    size_t count;
    size_t capacity;
    long errors;
    int reported; /* only the first failure of a client is printed */
    uint64_t checksum; /* keeps the cell reads from being optimised away */
};

static uint64_t now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

static int record(struct client* c, uint64_t elapsed_ns) {
    if (c->count == c->capacity) {
        size_t capacity = c->capacity ? c->capacity * 2 : 65536;
        uint32_t* grown = realloc(c->latencies_us, capacity * sizeof *grown);
        if (!grown) return -1;
        c->latencies_us = grown;
        c->capacity = capacity;
    }
    uint64_t us = elapsed_ns / 1000u;
    c->latencies_us[c->count++] = us > UINT32_MAX ? UINT32_MAX : (uint32_t)us;
    return 0;
}

static void report_failure(struct client* c, MYSQL* mysql, const char* what) {
    c->errors++;
    if (c->reported++) return;
    fprintf(stderr, "mariadb_anchor: %s: %s (%u)\n", what, mysql_error(mysql), mysql_errno(mysql));
}

/* One execution: send, stream every row, read every cell, free. */
static int run_statement(struct client* c, MYSQL* mysql) {
    struct shared* s = c->shared;
    if (mysql_real_query(mysql, s->sql, s->sql_length) != 0) return -1;
    MYSQL_RES* result = mysql_use_result(mysql);
    if (!result) return mysql_field_count(mysql) == 0 ? 0 : -1;

    unsigned int columns = mysql_num_fields(result);
    /* Names and types are looked at once per statement, like the service does. */
    MYSQL_FIELD* fields = mysql_fetch_fields(result);
    for (unsigned int i = 0; i < columns; ++i) c->checksum += fields[i].name_length + (uint64_t)fields[i].type;
    MYSQL_ROW row;
    while ((row = mysql_fetch_row(result)) != NULL) {
        unsigned long* lengths = mysql_fetch_lengths(result);
        for (unsigned int i = 0; i < columns; ++i) {
            if (!row[i]) {
                c->checksum += 1; /* NULL */
                continue;
            }
            c->checksum += lengths[i] + (lengths[i] > 0 ? (unsigned char)row[i][lengths[i] - 1] : 0);
        }
    }
    /* A NULL row is the end of the rows or an error while they arrived. */
    int failed = mysql_errno(mysql) != 0;
    mysql_free_result(result);
    return failed ? -1 : 0;
}

static MYSQL* open_connection(struct client* c) {
    struct shared* s = c->shared;
    MYSQL* mysql = mysql_init(NULL);
    if (!mysql) {
        c->errors++;
        fprintf(stderr, "mariadb_anchor: out of memory\n");
        return NULL;
    }
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    const unsigned int protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    if (!mysql_real_connect(mysql, s->host, s->user, s->password, s->database, s->port, NULL, 0)) {
        report_failure(c, mysql, "cannot connect");
        mysql_close(mysql);
        return NULL;
    }
    return mysql;
}

static void* client_main(void* arg) {
    struct client* c = arg;
    struct shared* s = c->shared;
    mysql_thread_init();
    MYSQL* mysql = open_connection(c);

    pthread_mutex_lock(&s->lock);
    s->ready++;
    pthread_cond_broadcast(&s->changed);
    while (!s->go) pthread_cond_wait(&s->changed, &s->lock);
    pthread_mutex_unlock(&s->lock);

    while (mysql && !atomic_load_explicit(&s->stop, memory_order_relaxed)) {
        uint64_t started = now_ns();
        if (run_statement(c, mysql) != 0) {
            report_failure(c, mysql, s->sql);
            /* A client error means the connection is gone or out of step: this client is done. */
            if (mysql_errno(mysql) == 0 || mysql_errno(mysql) >= FIRST_CLIENT_ERROR) break;
            continue;
        }
        if (record(c, now_ns() - started) != 0) break;
    }
    if (mysql) mysql_close(mysql);
    mysql_thread_end();
    return NULL;
}

static int compare_u32(const void* a, const void* b) {
    uint32_t x = *(const uint32_t*)a, y = *(const uint32_t*)b;
    return (x > y) - (x < y);
}

static uint32_t percentile(const uint32_t* sorted, size_t n, double p) {
    if (n == 0) return 0;
    size_t index = (size_t)(p / 100.0 * (double)(n - 1) + 0.5);
    return sorted[index < n ? index : n - 1];
}

int main(int argc, char** argv) {
    if (argc != 9) {
        fprintf(stderr, "usage: %s HOST PORT USER PASSWORD DATABASE SECONDS THREADS SQL\n", argv[0]);
        return 2;
    }
    long port = atol(argv[2]);
    double seconds = atof(argv[6]);
    int threads = atoi(argv[7]);
    if (port <= 0 || port > 65535 || seconds <= 0 || threads <= 0) {
        fprintf(stderr, "mariadb_anchor: PORT must be 1-65535, SECONDS and THREADS positive\n");
        return 2;
    }
    /* mysql_init would do this lazily, but not safely from several threads at once. */
    if (mysql_library_init(0, NULL, NULL) != 0) {
        fprintf(stderr, "mariadb_anchor: cannot initialise Connector/C\n");
        return 1;
    }

    struct shared shared = {.host = argv[1], .port = (unsigned int)port, .user = argv[3], .password = argv[4],
                            .database = argv[5], .sql = argv[8], .sql_length = (unsigned long)strlen(argv[8])};
    pthread_mutex_init(&shared.lock, NULL);
    pthread_cond_init(&shared.changed, NULL);

    struct client* clients = calloc((size_t)threads, sizeof *clients);
    if (!clients) return 1;
    int started = 0;
    for (; started < threads; ++started) {
        struct client* c = &clients[started];
        c->shared = &shared;
        if (pthread_create(&c->thread, NULL, client_main, c) != 0) {
            fprintf(stderr, "mariadb_anchor: cannot start thread %d\n", started);
            break;
        }
    }
    pthread_mutex_lock(&shared.lock);
    while (shared.ready < started) pthread_cond_wait(&shared.changed, &shared.lock);
    shared.go = 1;
    pthread_cond_broadcast(&shared.changed);
    pthread_mutex_unlock(&shared.lock);

    uint64_t begin = now_ns();
    struct timespec pause = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    nanosleep(&pause, NULL);
    atomic_store(&shared.stop, 1);

    size_t total = 0;
    long errors = started < threads ? 1 : 0;
    uint64_t checksum = 0;
    for (int i = 0; i < started; ++i) {
        pthread_join(clients[i].thread, NULL);
        total += clients[i].count;
        errors += clients[i].errors;
        checksum += clients[i].checksum;
    }
    double elapsed = (double)(now_ns() - begin) / 1e9;

    uint32_t* all = malloc((total ? total : 1) * sizeof *all);
    if (!all) return 1;
    size_t at = 0;
    for (int i = 0; i < started; ++i) {
        if (clients[i].count) memcpy(all + at, clients[i].latencies_us, clients[i].count * sizeof *all);
        at += clients[i].count;
        free(clients[i].latencies_us);
    }
    qsort(all, total, sizeof *all, compare_u32);
    printf("ANCHOR ops=%zu seconds=%.3f qps=%.1f p50_us=%u p99_us=%u errors=%ld checksum=%llu\n", total, elapsed,
           (double)total / elapsed, percentile(all, total, 50), percentile(all, total, 99), errors,
           (unsigned long long)checksum);
    free(all);
    free(clients);
    mysql_library_end();
    return 0;
}
