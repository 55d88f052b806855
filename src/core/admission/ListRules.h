#pragma once

#include "core/admission/CodeList.h"
#include "core/admission/CodeStore.h"

#include <QByteArray>

#include <functional>

// The scan decisions made on three lists in memory: the valid QR codes, the
// valid cards and the codes used today. Shared by the list files and by the
// venue store's replica when the store cannot be reached.
class ListRules {
public:
    // Runs once an admission or a leave is decided, before the lists change:
    // the record of it must be kept before a list forgets the code. False:
    // the record could not be kept, so nothing changes and the gate is refused
    // (Offline), as an admission that nothing records could be made twice.
    using Record = std::function<bool()>;

    ListRules(CodeList& valid, CodeList& card, CodeList& used) : valid_(valid), card_(card), used_(used) {}

    // A valid code not used today is admitted, taken from the valid list
    // unless it is a staff code, and marked used today.
    CodeStore::Outcome entry(const QByteArray& qr, bool staff, const Record& record);
    // A code used today leaves; a multi-entry code goes back to the valid list.
    CodeStore::Outcome exit(const QByteArray& qr, bool multi, const Record& record);
    CodeStore::Outcome card(const QByteArray& serial, const Record& record);

private:
    CodeList& valid_;
    CodeList& card_;
    CodeList& used_;
};
