#pragma once

#include <QWidget>

#include <array>

class CodeStore;
class GatewayState;
class QListView;
class QSplitter;
class TrafficPaneView;

// The panes of full mode: the two traffic panes with the splitter between them
// and, at the right edge, the one code list pane that "<-->" has chosen.
class PaneArea : public QWidget {
    Q_OBJECT
public:
    PaneArea(GatewayState& state, const CodeStore& lists, QWidget* parent = nullptr);

    // The device traffic pane's width; the reply pane takes the rest. Kept
    // through the area's own resizes until the next call.
    void setDebugFromWidth(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyDebugFromWidth();
    void showListPane(int shown);

    QSplitter* splitter_;
    int debugFromWidth_ = 0;
    std::array<QListView*, 3> listPanes_{};
};
