#pragma once

#include <utility>

// A modal box keeps the event loop running, so the timer that opened it can
// tick again while it is open: at most one copy of the box is shown, and the
// timer can ask whether it is still open.
class OneBoxAtATime {
public:
    bool isOpen() const { return open_; }

    // Runs `showBox` unless a box shown through this guard is still open.
    template <typename ShowBox>
    void show(ShowBox&& showBox) {
        if (open_)
            return;
        open_ = true;
        std::forward<ShowBox>(showBox)();
        open_ = false;
    }

private:
    bool open_ = false;
};
