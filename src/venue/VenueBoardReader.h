#pragma once

#include "core/state/Context.h"
#include "monitor/VenueBoard.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class VenueStore;

// Reads the whole venue from the shared store every 5 s, on the store's link
// connection and only while the store is online, and marks this gateway's
// gates online there for the others to show. The latest board stays until a
// newer one is read: an offline store leaves it as it was last seen.
class VenueBoardReader : public QObject {
    Q_OBJECT
public:
    static constexpr int kReadMs = 5000;

    struct Faces {
        VenueStore& store;
        std::function<int()> gatesOnline;  // this gateway's gates with a connection now
        Clock& clock;
    };

    explicit VenueBoardReader(Faces faces, QObject* parent = nullptr);

    void start();
    void stop() { timer_.stop(); }
    // Reads now (the timer does it every kReadMs).
    void read();

    // Null until the first board is read.
    std::shared_ptr<const VenueBoard> board() const { return board_; }

signals:
    void boardChanged();

private:
    Faces faces_;
    QTimer timer_;
    bool reading_ = false;
    std::shared_ptr<const VenueBoard> board_;
};
