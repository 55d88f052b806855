#pragma once

#include <QObject>

// Which of the three list panes is shown: 0 the valid QR codes, 1 the valid
// card serials, 2 the codes used today. The "<-->" button steps through them.
class ListPaneSwitch : public QObject {
    Q_OBJECT
public:
    static constexpr int kPaneCount = 3;

    int shown() const { return shown_; }

    // One press: the next pane, after the last the first again.
    void btnDisplayClick();

signals:
    void changed(int shown);

private:
    int shown_ = 0;
};
