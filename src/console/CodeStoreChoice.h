#pragma once

#include "core/admission/AdmissionLists.h"
#include "core/admission/CodeStore.h"
#include "venue/VenueStore.h"

#include <QObject>

// The code store that the scans and the list panes use: the list files, or
// the venue's shared store when the settings name a database. Chosen once,
// after the settings are read.
class CodeStoreChoice : public QObject, public CodeStore {
    Q_OBJECT
public:
    CodeStoreChoice(AdmissionLists& files, VenueStore& venue, QObject* parent = nullptr);

    void useVenue();
    bool venueUsed() const { return store_ == &venue_; }

    void admitEntry(const Gate& gate, const QByteArray& qr, bool staff, QObject* context, Decided decided) override {
        store_->admitEntry(gate, qr, staff, context, std::move(decided));
    }
    void leaveExit(const Gate& gate, const QByteArray& qr, bool multi, QObject* context, Decided decided) override {
        store_->leaveExit(gate, qr, multi, context, std::move(decided));
    }
    void admitCard(const Gate& gate, const QByteArray& card, QObject* context, Decided decided) override {
        store_->admitCard(gate, card, context, std::move(decided));
    }
    bool contains(List list, QByteArrayView code) const override { return store_->contains(list, code); }
    const CodeList& display(List list) const override { return store_->display(list); }
    void reload() override { store_->reload(); }
    bool decidedOffline() const override { return store_->decidedOffline(); }
    QByteArray refusalText() const override { return store_->refusalText(); }
    QByteArray refusalRule() const override { return store_->refusalRule(); }

signals:
    // The store in use loaded its lists.
    void listsLoaded();
    // The list files: one was not there to load.
    void listFileMissing(const QString& path);
    // The venue's store, in words, for the operator's journal.
    void storeLine(const QByteArray& words);

private:
    VenueStore& venue_;
    CodeStore* store_;
};
