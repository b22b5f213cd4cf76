#pragma once
// The rest of a reply body, made in pieces by work that may block (reading rows
// from a database). The server asks for each piece once the one before has been
// sent, so a reply is never held whole and a slow client holds no thread: on a
// worker thread, or, for a source that can say which socket it waits for
// instead of blocking, on the connection's own thread, a slice at a time.

#include <chrono>
#include <string>

namespace velq::http {

class BodySource {
public:
    enum class Piece { more, last, failed, waiting };

    // What a source that does not block waits for before it can go on.
    struct Wait {
        int socket = -1;
        bool for_writing = false;
    };

    // May block (it can end a statement): the server destroys sources on a worker thread.
    virtual ~BodySource() = default;

    // Appends the next piece of the body to `out`. `last` when nothing follows it;
    // `failed` when the body cannot be finished: the reply is then cut off, so a
    // client never takes part of a body for the whole.
    virtual Piece next(std::string& out) = 0;

    // True when a piece may wait for what other replies hold (locks of the
    // database that their statements keep while they are read); such pieces are
    // made where that cannot keep the others from going on.
    virtual bool may_wait() const { return false; }

    // True when next_now() never blocks, so the pieces can be made on the
    // connection's thread; once such a source has given its last piece, its
    // destruction does not block either.
    virtual bool waits_on_sockets() const { return false; }
    // Like next(), but instead of waiting it answers `waiting`, with `wait` set,
    // and is called again once the socket is ready; it keeps what it has made
    // meanwhile. Past `until` it stops between rows and gives what it has as a
    // piece (`more`), so that one reply does not hold its thread for long.
    virtual Piece next_now(std::string& out, Wait& wait, std::chrono::steady_clock::time_point until) {
        (void)wait;
        (void)until;
        return next(out);
    }
};

}  // namespace velq::http
