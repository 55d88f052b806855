#include "console/window/PaneArea.h"

#include "console/WindowLayout.h"
#include "console/window/CodeListModel.h"
#include "console/window/StateBindings.h"
#include "console/window/TrafficPaneView.h"
#include "core/admission/CodeStore.h"
#include "core/state/GatewayState.h"

#include <QHBoxLayout>
#include <QListView>
#include <QSplitter>

#include <algorithm>

namespace {

// About half a millisecond of layout each.
constexpr int kListLayoutBatch = 10000;

QListView* listPane(const CodeList& list, const char* name, const QString& accessible, QWidget* parent) {
    auto* view = new QListView(parent);
    bind::name(view, name, accessible);
    view->setModel(new CodeListModel(list, view));
    view->setUniformItemSizes(true);
    // Laid out in one pass, a million codes hold the loop for ~50 ms each time
    // the view lays them out again (after a load, for one); in batches the
    // gates are served between them.
    view->setLayoutMode(QListView::Batched);
    view->setBatchSize(kListLayoutBatch);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setFixedWidth(layout::kListPaneWidth);
    return view;
}

}  // namespace

PaneArea::PaneArea(GatewayState& state, const CodeStore& lists, QWidget* parent)
    : QWidget(parent), splitter_(new QSplitter(this)) {
    bind::name(this, "Panel4", QStringLiteral("Traffic and code lists"));
    splitter_->setObjectName(QStringLiteral("Splitter1"));
    splitter_->setChildrenCollapsible(false);
    auto* from = new TrafficPaneView(state.mmDebugFrom, QStringLiteral("mmDebug"), splitter_);
    from->setAccessibleName(QStringLiteral("Gate traffic"));
    auto* to = new TrafficPaneView(state.mmDebugTo, QStringLiteral("SendDebug"), splitter_);
    to->setAccessibleName(QStringLiteral("Replies and cloud traffic"));
    splitter_->addWidget(from);
    splitter_->addWidget(to);

    using List = CodeStore::List;
    listPanes_ = {listPane(lists.display(List::Valid), "mmoQRCodeAllow", QStringLiteral("Valid QRCode List"), this),
                  listPane(lists.display(List::Card), "mmoQRCard", QStringLiteral("Valid Card List"), this),
                  listPane(lists.display(List::Used), "mmoQRCodeIN", QStringLiteral("QRCode Log"), this)};

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(splitter_, 1);
    for (QListView* pane : listPanes_)
        row->addWidget(pane);
    showListPane(state.btnDisplay.shown());
    connect(&state.btnDisplay, &ListPaneSwitch::changed, this, &PaneArea::showListPane);
}

void PaneArea::setDebugFromWidth(int width) {
    debugFromWidth_ = width;
    applyDebugFromWidth();
}

void PaneArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyDebugFromWidth();
}

void PaneArea::applyDebugFromWidth() {
    // The splitter gets what the list pane leaves; its own size may not be laid out yet.
    const int total = std::max(0, width() - layout::kListPaneWidth - splitter_->handleWidth());
    splitter_->setSizes({debugFromWidth_, std::max(0, total - debugFromWidth_)});
}

void PaneArea::showListPane(int shown) {
    for (std::size_t i = 0; i < listPanes_.size(); ++i)
        listPanes_[i]->setVisible(static_cast<int>(i) == shown);
}
