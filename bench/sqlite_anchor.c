/*
 * SQLite's own ceiling for bench/run: runs the given statements on an SQLite file
 * in-process, for a fixed time, with no HTTP and no hand-off between threads.
 *
 *   sqlite_anchor [--pragma=NAME(VALUE)...] [--keys=N] DB SECONDS THREADS SQL [SQL...]
 *
 * Each --pragma runs as "PRAGMA NAME(VALUE)" on every connection, like the
 * service's _pragma option.
 * Each thread has its own connection and cycles through the statements in order
 * (an INSERT followed by four SELECTs makes one write per five statements). In a
 * statement, "{key}" stands for a random whole number from 1 to N (--keys,
 * default 10000) and "{tag}" (or '{tag}') for a text no other execution of the
 * run uses; both are bound to a placeholder in their place, so a statement is
 * prepared once for all its keys and tags. Each thread keeps the statements it
 * prepared from its last 8 texts and runs a kept one again when the same text
 * comes back, as a program that wants speed does. Every execution
 * steps through all rows and reads every cell once through sqlite3_column_value,
 * with the sqlite3_value_* call that matches its storage class: each sqlite3_column_*
 * call finds the cell again and checks the connection for errors, so the usual three
 * calls a cell cost a fifth of the whole 100-row query.
 *
 * The threads never wait in SQLite's busy handler for each other: statements that
 * write (sqlite3_stmt_readonly) take a process-wide writer lock, and on a file
 * in a rollback-journal mode every statement takes a readers-writer lock, since
 * there readers and the writer exclude each other. On a WAL file readers take
 * nothing. With THREADS 1 there is nothing to wait for at all.
 *
 * The engine's process-wide memory statistics are turned off before it starts:
 * Debian's build keeps them, and then every allocation of every connection
 * takes one global mutex (two threads did less than one on a WAL file).
 *
 * Prints one line: "ANCHOR ops=N seconds=S qps=Q p50_us=A p99_us=B errors=E".
 */
#define _GNU_SOURCE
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

enum { BUSY_TIMEOUT_MS = 5000, MAX_SQL = 4096, KEPT_STATEMENTS = 8 };

struct shared {
    const char* path;
    char** pragmas;
    int pragma_count;
    char** statements;
    int statement_count;
    long keys;
    atomic_int stop;
    int wal; /* the file's journal mode, read once before the threads start */
    pthread_mutex_t writer;
    pthread_rwlock_t file;
};

struct client {
    pthread_t thread;
    struct shared* shared;
    int id;
    unsigned int seed;
    uint64_t tags;
    uint32_t* latencies_us; /* one per finished execution */
    size_t count;
    size_t capacity;
    long errors;
    uint64_t checksum; /* keeps the cell reads from being optimised away */
    /* Prepared statements by the text they came from, least recently used first. */
    struct kept {
        char* text;
        sqlite3_stmt* stmt;
    } kept[KEPT_STATEMENTS];
    int kept_count;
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

enum { MAX_BOUND = 8 };

/* The values of one execution, one per placeholder. */
struct bound {
    int count;
    int is_text[MAX_BOUND];
    long number[MAX_BOUND];
    char text[MAX_BOUND][64];
};

/* The statement text with a placeholder for each {key} and {tag}, whose values
 * go to `values`; -1 when it does not fit. */
static int expand(struct client* c, const char* template, char* out, size_t size, struct bound* values) {
    size_t at = 0;
    values->count = 0;
    for (const char* p = template; *p;) {
        int key = strncmp(p, "{key}", 5) == 0;
        int quoted_tag = strncmp(p, "'{tag}'", 7) == 0;
        if (key || quoted_tag || strncmp(p, "{tag}", 5) == 0) {
            if (values->count == MAX_BOUND || at + 1 >= size) return -1;
            int i = values->count++;
            values->is_text[i] = !key;
            if (key) values->number[i] = 1 + (long)(rand_r(&c->seed) % c->shared->keys);
            else snprintf(values->text[i], sizeof values->text[i], "a%d-%llu", c->id, (unsigned long long)c->tags++);
            out[at++] = '?';
            p += quoted_tag ? 7 : 5;
            continue;
        }
        if (at + 1 >= size) return -1;
        out[at++] = *p++;
    }
    out[at] = '\0';
    return 0;
}

static int bind_values(sqlite3_stmt* stmt, const struct bound* values) {
    for (int i = 0; i < values->count; ++i) {
        int rc = values->is_text[i] ? sqlite3_bind_text(stmt, i + 1, values->text[i], -1, SQLITE_TRANSIENT)
                                    : sqlite3_bind_int64(stmt, i + 1, values->number[i]);
        if (rc != SQLITE_OK) return -1;
    }
    return 0;
}

/* The kept statement of this text, taken out of the list; NULL when there is none. */
static sqlite3_stmt* take_kept(struct client* c, const char* sql) {
    for (int i = 0; i < c->kept_count; ++i) {
        if (strcmp(c->kept[i].text, sql) != 0) continue;
        sqlite3_stmt* stmt = c->kept[i].stmt;
        free(c->kept[i].text);
        memmove(&c->kept[i], &c->kept[i + 1], (size_t)(c->kept_count - i - 1) * sizeof c->kept[0]);
        c->kept_count--;
        return stmt;
    }
    return NULL;
}

/* Keeps a reset statement as the most recently used, dropping the oldest beyond the limit. */
static void keep(struct client* c, const char* sql, sqlite3_stmt* stmt) {
    char* text = strdup(sql);
    if (!text) {
        sqlite3_finalize(stmt);
        return;
    }
    if (c->kept_count == KEPT_STATEMENTS) {
        free(c->kept[0].text);
        sqlite3_finalize(c->kept[0].stmt);
        memmove(&c->kept[0], &c->kept[1], (size_t)(KEPT_STATEMENTS - 1) * sizeof c->kept[0]);
        c->kept_count--;
    }
    c->kept[c->kept_count].text = text;
    c->kept[c->kept_count].stmt = stmt;
    c->kept_count++;
}

static void drop_kept(struct client* c) {
    for (int i = 0; i < c->kept_count; ++i) {
        free(c->kept[i].text);
        sqlite3_finalize(c->kept[i].stmt);
    }
    c->kept_count = 0;
}

/* One execution: prepare or reuse, bind, take the locks it needs, read every cell of every row, reset. */
static int run_statement(struct client* c, sqlite3* db, const char* sql, const struct bound* values) {
    struct shared* s = c->shared;
    sqlite3_stmt* stmt = take_kept(c, sql);
    if (!stmt) {
        /* Preparing may read the schema, which on a rollback-journal file is a read like any other. */
        if (!s->wal) pthread_rwlock_rdlock(&s->file);
        int prepared = sqlite3_prepare_v2(db, sql, -1, &stmt, NULL);
        if (!s->wal) pthread_rwlock_unlock(&s->file);
        if (prepared != SQLITE_OK) return -1;
    }
    if (bind_values(stmt, values) != 0) {
        sqlite3_finalize(stmt);
        return -1;
    }

    int writes = !sqlite3_stmt_readonly(stmt);
    if (writes) pthread_mutex_lock(&s->writer);
    if (!s->wal) {
        if (writes) pthread_rwlock_wrlock(&s->file);
        else pthread_rwlock_rdlock(&s->file);
    }

    int columns = sqlite3_column_count(stmt);
    /* Names and declared types are looked at once per statement, like the service does. */
    for (int i = 0; i < columns; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        const char* type = sqlite3_column_decltype(stmt, i);
        c->checksum += (uint64_t)(name ? strlen(name) : 0) + (uint64_t)(type ? strlen(type) : 0);
    }
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        for (int i = 0; i < columns; ++i) {
            sqlite3_value* value = sqlite3_column_value(stmt, i);
            switch (sqlite3_value_type(value)) {
            case SQLITE_INTEGER: c->checksum += (uint64_t)sqlite3_value_int64(value); break;
            case SQLITE_FLOAT: c->checksum += (uint64_t)(int64_t)sqlite3_value_double(value); break;
            case SQLITE_TEXT: {
                const unsigned char* text = sqlite3_value_text(value);
                int bytes = sqlite3_value_bytes(value);
                c->checksum += (uint64_t)bytes + (bytes > 0 ? text[bytes - 1] : 0);
                break;
            }
            case SQLITE_BLOB: {
                const unsigned char* blob = sqlite3_value_blob(value);
                int bytes = sqlite3_value_bytes(value);
                c->checksum += (uint64_t)bytes + (bytes > 0 ? blob[0] : 0);
                break;
            }
            default: c->checksum += 1; break;
            }
        }
    }
    if (rc != SQLITE_DONE) fprintf(stderr, "sqlite_anchor: %s: %s\n", sql, sqlite3_errmsg(db));
    /* Reset before the locks go: a statement that has not been reset still holds its read. */
    if (rc == SQLITE_DONE && sqlite3_reset(stmt) == SQLITE_OK) keep(c, sql, stmt);
    else sqlite3_finalize(stmt);
    if (!s->wal) pthread_rwlock_unlock(&s->file);
    if (writes) pthread_mutex_unlock(&s->writer);
    return rc == SQLITE_DONE ? 0 : -1;
}

static sqlite3* open_connection(struct shared* s) {
    sqlite3* db = NULL;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(s->path, &db, flags, NULL) != SQLITE_OK) {
        fprintf(stderr, "sqlite_anchor: cannot open %s: %s\n", s->path, db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return NULL;
    }
    sqlite3_busy_timeout(db, BUSY_TIMEOUT_MS);
    for (int i = 0; i < s->pragma_count; ++i) {
        char sql[512];
        snprintf(sql, sizeof sql, "PRAGMA %s", s->pragmas[i]);
        char* message = NULL;
        if (sqlite3_exec(db, sql, NULL, NULL, &message) != SQLITE_OK) {
            fprintf(stderr, "sqlite_anchor: %s: %s\n", sql, message ? message : "failed");
            sqlite3_free(message);
            sqlite3_close(db);
            return NULL;
        }
    }
    return db;
}

static void* client_main(void* arg) {
    struct client* c = arg;
    struct shared* s = c->shared;
    /* Connections open one at a time, so none meets another's pragmas half-way. */
    pthread_mutex_lock(&s->writer);
    sqlite3* db = open_connection(s);
    pthread_mutex_unlock(&s->writer);
    if (!db) {
        c->errors++;
        return NULL;
    }
    char sql[MAX_SQL];
    struct bound values;
    for (int next = 0; !atomic_load_explicit(&s->stop, memory_order_relaxed); next = (next + 1) % s->statement_count) {
        if (expand(c, s->statements[next], sql, sizeof sql, &values) != 0) {
            c->errors++;
            break;
        }
        uint64_t started = now_ns();
        if (run_statement(c, db, sql, &values) != 0) {
            c->errors++;
            continue;
        }
        if (record(c, now_ns() - started) != 0) break;
    }
    drop_kept(c);
    sqlite3_close(db);
    return NULL;
}

/* 1 when the file is in WAL mode, 0 for a rollback journal, -1 when it cannot be read. */
static int file_is_wal(struct shared* s) {
    sqlite3* db = open_connection(s);
    if (!db) return -1;
    sqlite3_stmt* stmt = NULL;
    int wal = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, NULL) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        const char* mode = (const char*)sqlite3_column_text(stmt, 0);
        wal = mode && strcasecmp(mode, "wal") == 0;
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return wal;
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
    if (sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK) {
        fprintf(stderr, "sqlite_anchor: cannot turn the memory statistics off\n");
        return 1;
    }
    char* pragmas[16];
    int pragma_count = 0;
    long keys = 10000;
    static const char pragma_option[] = "--pragma=", keys_option[] = "--keys=";
    for (; argc > 1 && strncmp(argv[1], "--", 2) == 0; ++argv, --argc) {
        if (strncmp(argv[1], pragma_option, sizeof pragma_option - 1) == 0) {
            if (pragma_count == (int)(sizeof pragmas / sizeof *pragmas)) {
                fprintf(stderr, "sqlite_anchor: too many --pragma options\n");
                return 2;
            }
            pragmas[pragma_count++] = argv[1] + sizeof pragma_option - 1;
        } else if (strncmp(argv[1], keys_option, sizeof keys_option - 1) == 0) {
            keys = atol(argv[1] + sizeof keys_option - 1);
        } else {
            fprintf(stderr, "sqlite_anchor: unknown option %s\n", argv[1]);
            return 2;
        }
    }
    if (argc < 5) {
        fprintf(stderr, "usage: %s [--pragma=NAME(VALUE)...] [--keys=N] DB SECONDS THREADS SQL [SQL...]\n", program);
        return 2;
    }
    double seconds = atof(argv[2]);
    int threads = atoi(argv[3]);
    if (seconds <= 0 || threads <= 0 || keys <= 0) {
        fprintf(stderr, "sqlite_anchor: SECONDS, THREADS and --keys must be positive\n");
        return 2;
    }
    if (sqlite3_threadsafe() == 0) {
        fprintf(stderr, "sqlite_anchor: SQLite was built without thread support\n");
        return 2;
    }

    struct shared shared = {.path = argv[1], .pragmas = pragmas, .pragma_count = pragma_count,
                            .statements = argv + 4, .statement_count = argc - 4, .keys = keys};
    pthread_mutex_init(&shared.writer, NULL);
    /* A waiting writer holds up new readers, so writes are never starved. */
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&shared.file, &attributes);
    shared.wal = file_is_wal(&shared);
    if (shared.wal < 0) return 1;

    struct client* clients = calloc((size_t)threads, sizeof *clients);
    if (!clients) return 1;
    int started = 0;
    uint64_t begin = now_ns();
    for (; started < threads; ++started) {
        struct client* c = &clients[started];
        c->shared = &shared;
        c->id = started;
        c->seed = (unsigned int)(begin ^ (uint64_t)started * 2654435761u);
        if (pthread_create(&c->thread, NULL, client_main, c) != 0) {
            fprintf(stderr, "sqlite_anchor: cannot start thread %d\n", started);
            break;
        }
    }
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
    return 0;
}
