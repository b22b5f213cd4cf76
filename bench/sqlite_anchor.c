/*
 * SQLite's own ceiling for bench/run: runs the given statements on an SQLite file
 * in-process, one thread and one connection per client, for a fixed time.
 *
 *   sqlite_anchor [--pragma=NAME(VALUE)...] DB SECONDS THREADS SQL [SQL...]
 *
 * Each --pragma runs as "PRAGMA NAME(VALUE)" on every connection, like the
 * service's _pragma option.
 * Each thread cycles through the statements in order (two statements make the
 * mixed load). Every execution prepares the text afresh, as a service that gets
 * statements as text must, steps through all rows and reads every cell with the
 * sqlite3_column_* call that matches its storage class.
 *
 * Statements that do not start with "SELECT " run under one process-wide lock.
 * SQLite lets one writer in at a time anyway; without the lock, a thread that
 * loops straight into its next write keeps taking the file lock while the others
 * sleep in the busy handler, and the figure measures that starvation instead of
 * the engine.
 *
 * Prints one line: "ANCHOR ops=N seconds=S qps=Q p50_us=A p99_us=B errors=E".
 */
#include <pthread.h>
#include <sqlite3.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

enum { BUSY_TIMEOUT_MS = 5000 };

struct client {
    pthread_t thread;
    const char* path;
    char** pragmas;
    int pragma_count;
    char** statements;
    int statement_count;
    atomic_int* stop;
    pthread_mutex_t* write_lock;
    uint32_t* latencies_us; /* one per finished execution */
    size_t count;
    size_t capacity;
    long errors;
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

/* One execution: prepare, read every cell of every row, finalize. */
static int run_statement(sqlite3* db, const char* sql, uint64_t* checksum) {
    sqlite3_stmt* stmt = NULL;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, NULL) != SQLITE_OK) return -1;
    int columns = sqlite3_column_count(stmt);
    /* Names and declared types are looked at once per statement, like the service does. */
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        const char* type = sqlite3_column_decltype(stmt, i);
        *checksum += (uint64_t)(name ? strlen(name) : 0) + (uint64_t)(type ? strlen(type) : 0);
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER: *checksum += (uint64_t)sqlite3_column_int64(stmt, i); break;
            case SQLITE_FLOAT: *checksum += (uint64_t)(int64_t)sqlite3_column_double(stmt, i); break;
            case SQLITE_TEXT: {
                const unsigned char* text = sqlite3_column_text(stmt, i);
                int bytes = sqlite3_column_bytes(stmt, i);
                *checksum += (uint64_t)bytes + (bytes > 0 ? text[bytes - 1] : 0);
                break;
            }
            case SQLITE_BLOB: {
                const unsigned char* blob = sqlite3_column_blob(stmt, i);
                int bytes = sqlite3_column_bytes(stmt, i);
                *checksum += (uint64_t)bytes + (bytes > 0 ? blob[0] : 0);
                break;
            }
            default: *checksum += 1; break;
            }
        }
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? 0 : -1;
}

static void* client_main(void* arg) {
    struct client* c = arg;
    sqlite3* db = NULL;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
    if (sqlite3_open_v2(c->path, &db, flags, NULL) != SQLITE_OK) {
        fprintf(stderr, "sqlite_anchor: cannot open %s: %s\n", c->path, db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        c->errors++;
        return NULL;
    }
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    for (int i = 0; i < c->pragma_count; ++i) {
        char sql[512];
        snprintf(sql, sizeof sql, "PRAGMA %s", c->pragmas[i]);
        char* message = NULL;
        if (sqlite3_exec(db, sql, NULL, NULL, &message) != SQLITE_OK) {
            fprintf(stderr, "sqlite_anchor: %s: %s\n", sql, message ? message : "failed");
            sqlite3_free(message);
            sqlite3_close(db);
            c->errors++;
            return NULL;
        }
    }
    for (int next = 0; !atomic_load_explicit(c->stop, memory_order_relaxed); next = (next + 1) % c->statement_count) {
        const char* sql = c->statements[next];
        int writes = strncasecmp(sql, "SELECT ", 7) != 0;
        uint64_t started = now_ns();
        if (writes) pthread_mutex_lock(c->write_lock);
        int failed = run_statement(db, sql, &c->checksum) != 0;
        if (writes) pthread_mutex_unlock(c->write_lock);
        if (failed) {
            c->errors++;
            continue;
        }
        if (record(c, now_ns() - started) != 0) break;
    }
    sqlite3_close(db);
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
    const char* program = argv[0];
    char* pragmas[16];
    int pragma_count = 0;
    static const char option[] = "--pragma=";
    while (argc > 1 && strncmp(argv[1], option, sizeof option - 1) == 0) {
        if (pragma_count == (int)(sizeof pragmas / sizeof *pragmas)) {
            fprintf(stderr, "sqlite_anchor: too many --pragma options\n");
            return 2;
        }
        pragmas[pragma_count++] = argv[1] + sizeof option - 1;
        ++argv;
        --argc;
    }
    if (argc < 5) {
        fprintf(stderr, "usage: %s [--pragma=NAME(VALUE)...] DB SECONDS THREADS SQL [SQL...]\n", program);
        return 2;
    }
    double seconds = atof(argv[2]);
    int threads = atoi(argv[3]);
    if (seconds <= 0 || threads <= 0) {
        fprintf(stderr, "sqlite_anchor: SECONDS and THREADS must be positive\n");
        return 2;
    }
    if (sqlite3_threadsafe() == 0) {
        fprintf(stderr, "sqlite_anchor: SQLite was built without thread support\n");
        return 2;
    }

    atomic_int stop = 0;
    pthread_mutex_t write_lock = PTHREAD_MUTEX_INITIALIZER;
    struct client* clients = calloc((size_t)threads, sizeof *clients);
    if (!clients) return 1;
    int started = 0;
    uint64_t begin = now_ns();
    for (; started < threads; ++started) {
        struct client* c = &clients[started];
        c->path = argv[1];
        c->pragmas = pragmas;
        c->pragma_count = pragma_count;
        c->statements = argv + 4;
        c->statement_count = argc - 4;
        c->stop = &stop;
        c->write_lock = &write_lock;
        if (pthread_create(&c->thread, NULL, client_main, c) != 0) {
            fprintf(stderr, "sqlite_anchor: cannot start thread %d\n", started);
            break;
        }
    }
    struct timespec pause = {(time_t)seconds, (long)((seconds - (double)(time_t)seconds) * 1e9)};
    nanosleep(&pause, NULL);
    atomic_store(&stop, 1);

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
    return 0;
}
