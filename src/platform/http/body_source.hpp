#pragma once
// The rest of a reply body, made in pieces by work that may block (reading rows
// from a database). The server asks for each piece on a worker thread once the
// one before has been sent, so a reply is never held whole and a slow client
// holds no thread.

#include <string>

namespace velq::http {

class BodySource {
public:
    enum class Piece { more, last, failed };

    // May block (it can end a statement): the server destroys sources on a worker thread.
    virtual ~BodySource() = default;

    // Appends the next piece of the body to `out`. `last` when nothing follows it;
    // `failed` when the body cannot be finished: the reply is then cut off, so a
    // client never takes part of a body for the whole.
    virtual Piece next(std::string& out) = 0;
};

}  // namespace velq::http
